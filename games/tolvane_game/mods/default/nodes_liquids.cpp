// The three liquids, each a source node and a flowing node.
#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// Turns a small table of liquids into pairs of engine nodes. Each row of liquids() holds what the
// two forms of one liquid have in common, liquid_form() expands a row into a full description for
// the form asked for, and register_liquid_nodes() registers both. The two nodes refer to each
// other by name, so the "_source" and "_flowing" endings must be the same in the description and
// in the registration.
struct Liquid {
    std::string own;                       // "water" gives water_source and water_flowing
    std::string source_description, flowing_description;
    std::string texture;                   // "default_{texture}": still image, animations
    double source_loop, flowing_loop;      // animation lengths in seconds
    int alpha;
    int viscosity;
    std::optional<bool> renewable;         // absent: the engine's default
    std::optional<int> range;
    int light_source;
    int damage_per_second;
    std::array<int, 4> post_effect_color;  // a, r, g, b
    Groups groups;
};

// Rows are filled by position, so their values must follow the member order of Liquid; swapping
// two numbers would still compile. In the lava row, 3.0 and 3.3 are the loops, 255 the alpha, 7
// the viscosity and 8 the damage per second.
std::vector<Liquid> liquids(const DefaultApi& api) {
    // River water differs from water in behaviour by being non-renewable and having a range of 2,
    // which keeps it from spreading far or forming new sources.
    return {
        {"water", "Water Source", "Flowing Water", "water", 2.0, 0.8, 160, 1, std::nullopt, std::nullopt, 0, 0,
         {103, 30, 60, 90}, {{"water", 3}, {"liquid", 3}, {"puts_out_fire", 1}}},
        {"river_water", "River Water Source", "Flowing River Water", "river_water", 2.0, 0.8, 160, 1, false, 2, 0, 0,
         {103, 30, 76, 90}, {{"water", 3}, {"liquid", 3}, {"puts_out_fire", 1}}},
        {"lava", "Lava Source", "Flowing Lava", "lava", 3.0, 3.3, 255, 7, false, std::nullopt, api.LIGHT_MAX - 1, 8,
         {191, 255, 64, 0}, {{"lava", 3}, {"liquid", 2}, {"hot", 3}, {"igniter", 1}}},
    };
}

// One form of a liquid, LiquidType::source or LiquidType::flowing: what both
// share, and where they differ.
NodeDesc liquid_form(const Liquid& l, LiquidType form) {
    const bool source = form == LiquidType::source;
    const std::string still = "default_" + l.texture + ".png";
    const std::string source_anim = "default_" + l.texture + "_source_animated.png";
    const std::string flowing_anim = "default_" + l.texture + "_flowing_animated.png";
    std::vector<Tile> tiles, special;
    // A source shows its own animation in both tile lists. The flowing form has the still image as
    // its plain tile and the flowing animation, twice, as its special tiles.
    if (source) {
        tiles = {default_pkg::animated_tile(source_anim, l.source_loop)};
        special = {default_pkg::animated_tile(source_anim, l.source_loop, false)};
    } else {
        tiles = {still};
        // These two entries share image and loop length and differ only in the last argument, so a
        // change to the animation belongs in both.
        special = {default_pkg::animated_tile(flowing_anim, l.flowing_loop, false),
                   default_pkg::animated_tile(flowing_anim, l.flowing_loop, true)};
    }
    // A copy, because the row is const and serves both forms. Flowing water ends up with four
    // groups, while its source keeps three.
    Groups groups = l.groups;
    if (!source) groups["not_in_creative_inventory"] = 1;
    // Both forms carry both alternative names: for "water" these are default:water_flowing and
    // default:water_source. The flowing form needs its paramtype2 because the engine keeps the
    // liquid level in param2.
    return {.description = source ? l.source_description : l.flowing_description,
            .tiles = std::move(tiles),
            .special_tiles = std::move(special),
            .groups = std::move(groups),
            .drawtype = source ? DrawType::liquid : DrawType::flowingliquid,
            .alpha = l.alpha,
            .post_effect_color = l.post_effect_color,
            .inventory_image = inventorycube(still),
            .paramtype = ParamType::light,
            .paramtype2 = source ? std::nullopt : std::optional(ParamType2::flowingliquid),
            .is_ground_content = false,
            .walkable = false,
            .pointable = false,
            .diggable = false,
            .buildable_to = true,
            .light_source = l.light_source,
            .damage_per_second = l.damage_per_second,
            .drowning = 1,
            .liquidtype = form,
            .liquid_alternative_flowing = "default:" + l.own + "_flowing",
            .liquid_alternative_source = "default:" + l.own + "_source",
            .liquid_viscosity = l.viscosity,
            .liquid_range = l.range,
            .liquid_renewable = l.renewable,
            .drop = Drop::string("")};
}

}  // namespace

void register_liquid_nodes(Core& core) {
    // The temporary vector lives until the loop ends, so the reference to each row stays valid
    // throughout.
    for (const Liquid& l : liquids(default_api(core))) {
        core.register_node("default:" + l.own + "_source", to_item_def(liquid_form(l, LiquidType::source)));
        core.register_node("default:" + l.own + "_flowing", to_item_def(liquid_form(l, LiquidType::flowing)));
    }
}

}  // namespace tolvane
