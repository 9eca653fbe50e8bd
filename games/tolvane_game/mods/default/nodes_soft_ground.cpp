// Soft ground: dirt and its covers, sand, gravel, clay, snow and ice.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// A dirt node with a cover: the cover's top, dirt below, and dirt with the
// cover's side image over it, which must not repeat vertically.
struct CoveredDirt {
    // The top may be a composed texture, as with the footprint laid over grass. The side overlay
    // is only the cover's image, since covered_dirt() puts the dirt under it.
    std::string name, description, top, side_overlay;
    bool hidden;                 // not_in_creative_inventory
    SimpleSound footstep;
};

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<CoveredDirt>& covered_dirt_rows() {
    static const std::vector<CoveredDirt> rows = {
        {"dirt_with_grass", "Dirt with Grass", "default_grass.png", "default_grass_side.png", false,
         {"default_grass_footstep", 0.25}},
        {"dirt_with_grass_footsteps", "Dirt with Grass and Footsteps", "default_grass.png^default_footprint.png",
         "default_grass_side.png", true, {"default_grass_footstep", 0.25}},
        {"dirt_with_dry_grass", "Dirt with Dry Grass", "default_dry_grass.png", "default_dry_grass_side.png", false,
         {"default_grass_footstep", 0.4}},
        {"dirt_with_snow", "Dirt with Snow", "default_snow.png", "default_snow_side.png", false,
         {"default_snow_footstep", 0.25}},
    };
    return rows;
}

// Sets only the sounds it is given and leaves the rest of the struct at its defaults. The result
// is meant to be passed to one of the node_sound functions.
NodeSounds with_steps(const SimpleSound& footstep, std::optional<SimpleSound> dug = std::nullopt) {
    NodeSounds s;
    s.footstep = footstep;
    // Left out, dug stays empty, as it does for the covered dirts, which name only a footstep.
    s.dug = std::move(dug);
    return s;
}

// The three tiles are top, bottom and sides; for snow the side becomes
// default_dirt.png^default_snow_side.png. Digging gives plain dirt, so the cover is lost.
NodeDesc covered_dirt(const DefaultApi& api, const CoveredDirt& row) {
    Groups groups = {{"crumbly", 3}, {"soil", 1}};
    // Of the current rows, only the one with footsteps is hidden.
    if (row.hidden) groups["not_in_creative_inventory"] = 1;
    return {.description = row.description,
            .tiles = {row.top, "default_dirt.png",
                      Tile{"default_dirt.png^" + row.side_overlay, {.tileable_vertical = false}}},
            .groups = std::move(groups),
            .drop = Drop::string("default:dirt"),
            .sounds = api.node_sound_dirt_defaults(with_steps(row.footstep))};
}

// Snow settling on grass turns the grass below into snow-covered dirt.
OnConstruct snow_covers_grass(Core& core) {
    // The callback keeps a reference to core, so core must outlive the registered snow node.
    return [&core](Pos pos) {
        // Snow appearing at (4, 10, 7) looks at (4, 9, 7).
        const Pos below{pos.x, pos.y - 1, pos.z};
        // The name must match exactly: dirt with dry grass or with footsteps stays as it is under
        // snow.
        if (core.host().get_node(below).name == "default:dirt_with_grass")
            core.host().set_node(below, Node{"default:dirt_with_snow", 0, 0});
    };
}

}  // namespace

// Plain dirt comes first, then its covered variants from the table, then the other soft ground.
// The covered ones go through covered_dirt() because they share tiles, groups and drop.
void register_soft_ground_nodes(Core& core) {
    const DefaultApi& api = default_api(core);
    // Shared by dirt and clay; building the set once keeps the two alike.
    const NodeSounds dirt = api.node_sound_dirt_defaults({});
    const NodeSounds sand = api.node_sound_sand_defaults({});
    // Used by both the thin snow layer and the full block. Steps and digging play the same sound,
    // at a gain of 0.25 for steps and 0.75 for digging.
    const NodeSounds snow =
        api.node_sound_dirt_defaults(with_steps({"default_snow_footstep", 0.25}, SimpleSound{"default_snow_footstep", 0.75}));

    default_pkg::register_nodes(core, {{"dirt", {.description = "Dirt", .tiles = {"default_dirt.png"},
                                                 .groups = {{"crumbly", 3}, {"soil", 1}}, .sounds = dirt}}});
    // These sounds are made per row, because the footstep differs: 0.4 on dry grass against 0.25
    // on the others.
    for (const CoveredDirt& row : covered_dirt_rows())
        core.register_node(default_pkg::full_name(row.name), to_item_def(covered_dirt(api, row)));

    // The "falling_node" group makes sand, desert sand, gravel and the snow layer drop when
    // unsupported; clay, snow blocks and ice stay put. Clay's drop string carries a count, giving
    // four lumps per node. Only the snow layer has the construct callback, so a snow block leaves
    // the grass below it unchanged. Ice is the one row here taken out of ground content.
    default_pkg::register_nodes(core, {
        {"sand", {.description = "Sand", .tiles = {"default_sand.png"},
                  .groups = {{"crumbly", 3}, {"falling_node", 1}, {"sand", 1}}, .sounds = sand}},
        {"desert_sand", {.description = "Desert Sand", .tiles = {"default_desert_sand.png"},
                         .groups = {{"crumbly", 3}, {"falling_node", 1}, {"sand", 1}}, .sounds = sand}},
        {"gravel", {.description = "Gravel", .tiles = {"default_gravel.png"},
                    .groups = {{"crumbly", 2}, {"falling_node", 1}},
                    .sounds = api.node_sound_dirt_defaults(with_steps({"default_gravel_footstep", 0.5},
                                                                      SimpleSound{"default_gravel_footstep", 1.0}))}},
        {"clay", {.description = "Clay", .tiles = {"default_clay.png"}, .groups = {{"crumbly", 3}},
                  .drop = Drop::string("default:clay_lump 4"), .sounds = dirt}},
        // A layer a quarter of a node high that other nodes build over.
        {"snow", {.description = "Snow", .tiles = {"default_snow.png"},
                  .groups = {{"crumbly", 3}, {"falling_node", 1}, {"puts_out_fire", 1}},
                  .drawtype = DrawType::nodebox,
                  .inventory_image = "default_snowball.png", .wield_image = "default_snowball.png",
                  .paramtype = ParamType::light,
                  .buildable_to = true,
                  .node_box = default_pkg::fixed_box({-0.5, -0.5, -0.5, 0.5, -0.25, 0.5}),
                  .sounds = snow,
                  .on_construct = snow_covers_grass(core)}},
        {"snowblock", {.description = "Snow Block", .tiles = {"default_snow.png"},
                       .groups = {{"crumbly", 3}, {"puts_out_fire", 1}}, .sounds = snow}},
        {"ice", {.description = "Ice", .tiles = {"default_ice.png"}, .groups = {{"cracky", 3}, {"puts_out_fire", 1}},
                 .paramtype = ParamType::light, .is_ground_content = false,
                 .sounds = api.node_sound_glass_defaults({})}},
    });
}

}  // namespace tolvane
