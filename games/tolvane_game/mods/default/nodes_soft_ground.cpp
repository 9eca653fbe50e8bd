// Soft ground: dirt and its covers, sand, gravel, clay, snow and ice.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

using default_pkg::NodeRow;

namespace {

// A dirt node with a cover: the cover's top, dirt below, and dirt with the
// cover's side image over it, which must not repeat vertically.
struct CoveredDirt {
    std::string name, description, top, side_overlay;
    bool hidden;                 // not_in_creative_inventory
    std::string footstep;
    double footstep_gain;
};

const std::vector<CoveredDirt>& covered_dirt_rows() {
    static const std::vector<CoveredDirt> rows = {
        {"dirt_with_grass", "Dirt with Grass", "default_grass.png", "default_grass_side.png", false,
         "default_grass_footstep", 0.25},
        {"dirt_with_grass_footsteps", "Dirt with Grass and Footsteps", "default_grass.png^default_footprint.png",
         "default_grass_side.png", true, "default_grass_footstep", 0.25},
        {"dirt_with_dry_grass", "Dirt with Dry Grass", "default_dry_grass.png", "default_dry_grass_side.png", false,
         "default_grass_footstep", 0.4},
        {"dirt_with_snow", "Dirt with Snow", "default_snow.png", "default_snow_side.png", false,
         "default_snow_footstep", 0.25},
    };
    return rows;
}

NodeSounds with_steps(const SimpleSound& footstep, std::optional<SimpleSound> dug = std::nullopt) {
    NodeSounds s;
    s.footstep = footstep;
    s.dug = std::move(dug);
    return s;
}

void register_covered_dirt(Core& core, DefaultApi& api) {
    for (const CoveredDirt& row : covered_dirt_rows()) {
        const std::string side = "default_dirt.png^" + row.side_overlay;
        ItemDef def;
        def.description = row.description;
        def.groups = {{"crumbly", 3}, {"soil", 1}};
        if (row.hidden) def.groups["not_in_creative_inventory"] = 1;
        def.tiles = {row.top, "default_dirt.png", side};
        def.extra["tiles"] = default_pkg::tile_list(
            {row.top, "default_dirt.png", default_pkg::tile_record(side, {{"tileable_vertical", false}})});
        def.drop = Drop::string("default:dirt");
        def.sounds = api.node_sound_dirt_defaults(with_steps({row.footstep, row.footstep_gain}));
        core.register_node(default_pkg::full_name(row.name), std::move(def));
    }
}

void register_snow(Core& core, DefaultApi& api) {
    const NodeSounds snow_sounds = with_steps({"default_snow_footstep", 0.25}, SimpleSound{"default_snow_footstep", 0.75});

    // A layer a quarter of a node high that other nodes build over. Snow
    // settling on grass turns the grass below into snow-covered dirt.
    ItemDef snow;
    snow.description = "Snow";
    snow.groups = {{"crumbly", 3}, {"falling_node", 1}, {"puts_out_fire", 1}};
    snow.tiles = {"default_snow.png"};
    snow.inventory_image = "default_snowball.png";
    snow.wield_image = "default_snowball.png";
    snow.paramtype = "light";
    snow.buildable_to = true;
    snow.drawtype = "nodebox";
    snow.node_box = default_pkg::fixed_box({-0.5, -0.5, -0.5, 0.5, -0.25, 0.5});
    snow.sounds = api.node_sound_dirt_defaults(snow_sounds);
    snow.on_construct = [&core](Pos pos) {
        const Pos below{pos.x, pos.y - 1, pos.z};
        if (core.host().get_node(below).name == "default:dirt_with_grass")
            core.host().set_node(below, Node{"default:dirt_with_snow", 0, 0});
    };
    core.register_node("default:snow", std::move(snow));

    ItemDef block = default_pkg::node_from_row(
        {"snowblock", "Snow Block", {{"crumbly", 3}, {"puts_out_fire", 1}}, "", {"default_snow.png"}, true},
        api.node_sound_dirt_defaults(snow_sounds));
    core.register_node("default:snowblock", std::move(block));
}

}  // namespace

void register_soft_ground_nodes(Core& core) {
    DefaultApi& api = default_api(core);

    core.register_node("default:dirt",
                       default_pkg::node_from_row({"dirt", "Dirt", {{"crumbly", 3}, {"soil", 1}}, "",
                                                   {"default_dirt.png"}, true},
                                                  api.node_sound_dirt_defaults({})));
    register_covered_dirt(core, api);

    const std::vector<NodeRow> sands = {
        {"sand", "Sand", {{"crumbly", 3}, {"falling_node", 1}, {"sand", 1}}, "", {"default_sand.png"}, true},
        {"desert_sand", "Desert Sand", {{"crumbly", 3}, {"falling_node", 1}, {"sand", 1}}, "",
         {"default_desert_sand.png"}, true},
    };
    for (const NodeRow& row : sands)
        core.register_node(default_pkg::full_name(row.name),
                           default_pkg::node_from_row(row, api.node_sound_sand_defaults({})));

    core.register_node(
        "default:gravel",
        default_pkg::node_from_row({"gravel", "Gravel", {{"crumbly", 2}, {"falling_node", 1}}, "",
                                    {"default_gravel.png"}, true},
                                   api.node_sound_dirt_defaults(with_steps(
                                       {"default_gravel_footstep", 0.5}, SimpleSound{"default_gravel_footstep", 1.0}))));
    core.register_node("default:clay",
                       default_pkg::node_from_row({"clay", "Clay", {{"crumbly", 3}}, "default:clay_lump 4",
                                                   {"default_clay.png"}, true},
                                                  api.node_sound_dirt_defaults({})));
    register_snow(core, api);

    ItemDef ice = default_pkg::node_from_row(
        {"ice", "Ice", {{"cracky", 3}, {"puts_out_fire", 1}}, "", {"default_ice.png"}, false},
        api.node_sound_glass_defaults({}));
    ice.paramtype = "light";
    core.register_node("default:ice", std::move(ice));
}

}  // namespace tolvane
