// The three liquids, each a source node and a flowing node.
#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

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

std::vector<Liquid> liquids(const DefaultApi& api) {
    return {
        {"water", "Water Source", "Flowing Water", "water", 2.0, 0.8, 160, 1, std::nullopt, std::nullopt, 0, 0,
         {103, 30, 60, 90}, {{"water", 3}, {"liquid", 3}, {"puts_out_fire", 1}}},
        {"river_water", "River Water Source", "Flowing River Water", "river_water", 2.0, 0.8, 160, 1, false, 2, 0, 0,
         {103, 30, 76, 90}, {{"water", 3}, {"liquid", 3}, {"puts_out_fire", 1}}},
        {"lava", "Lava Source", "Flowing Lava", "lava", 3.0, 3.3, 255, 7, false, std::nullopt, api.LIGHT_MAX - 1, 8,
         {191, 255, 64, 0}, {{"lava", 3}, {"liquid", 2}, {"hot", 3}, {"igniter", 1}}},
    };
}

// What both forms of a liquid share.
ItemDef liquid_common(const Liquid& l) {
    ItemDef def;
    def.inventory_image = inventorycube("default_" + l.texture + ".png");
    def.alpha = l.alpha;
    def.paramtype = "light";
    def.walkable = false;
    def.pointable = false;
    def.diggable = false;
    def.buildable_to = true;
    def.is_ground_content = false;
    def.drop = Drop::string("");
    def.drowning = 1;
    def.liquid_alternative_source = "default:" + l.own + "_source";
    def.liquid_alternative_flowing = "default:" + l.own + "_flowing";
    def.liquid_viscosity = l.viscosity;
    if (l.renewable) def.liquid_renewable = *l.renewable;
    if (l.range) def.liquid_range = *l.range;
    def.light_source = l.light_source;
    def.damage_per_second = l.damage_per_second;
    def.post_effect_color = l.post_effect_color;
    def.groups = l.groups;
    return def;
}

void register_liquid(Core& core, const Liquid& l) {
    const std::string source_anim = "default_" + l.texture + "_source_animated.png";
    const std::string flowing_anim = "default_" + l.texture + "_flowing_animated.png";

    ItemDef source = liquid_common(l);
    source.description = l.source_description;
    source.drawtype = "liquid";
    source.liquidtype = "source";
    source.tiles = {source_anim};
    source.special_tiles = {source_anim};
    source.extra["tiles"] = default_pkg::tile_list({default_pkg::animated_tile(source_anim, l.source_loop)});
    source.extra["special_tiles"] =
        default_pkg::tile_list({default_pkg::animated_tile(source_anim, l.source_loop, false)});
    const std::string source_name = source.liquid_alternative_source;
    core.register_node(source_name, std::move(source));

    ItemDef flowing = liquid_common(l);
    flowing.description = l.flowing_description;
    flowing.drawtype = "flowingliquid";
    flowing.liquidtype = "flowing";
    flowing.paramtype2 = "flowingliquid";
    flowing.groups["not_in_creative_inventory"] = 1;
    flowing.tiles = {"default_" + l.texture + ".png"};
    flowing.special_tiles = {flowing_anim, flowing_anim};
    flowing.extra["special_tiles"] =
        default_pkg::tile_list({default_pkg::animated_tile(flowing_anim, l.flowing_loop, false),
                                default_pkg::animated_tile(flowing_anim, l.flowing_loop, true)});
    const std::string flowing_name = flowing.liquid_alternative_flowing;
    core.register_node(flowing_name, std::move(flowing));
}

}  // namespace

void register_liquid_nodes(Core& core) {
    for (const Liquid& l : liquids(default_api(core))) register_liquid(core, l);
}

}  // namespace tolvane
