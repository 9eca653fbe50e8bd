// Functional nodes without callbacks of their own: torch, ladder, fence, rail.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

void register_torch(Core& core, DefaultApi& api) {
    ItemDef def;
    def.description = "Torch";
    def.drawtype = "torchlike";
    def.tiles = {"default_torch_on_floor_animated.png", "default_torch_on_ceiling_animated.png",
                 "default_torch_animated.png"};
    def.extra["tiles"] = default_pkg::tile_list({default_pkg::animated_tile(def.tiles[0], 3.0),
                                                 default_pkg::animated_tile(def.tiles[1], 3.0),
                                                 default_pkg::animated_tile(def.tiles[2], 3.0)});
    def.inventory_image = "default_torch_on_floor.png";
    def.wield_image = "default_torch_on_floor.png";
    def.paramtype = "light";
    def.paramtype2 = "wallmounted";
    def.sunlight_propagates = true;
    def.is_ground_content = false;
    def.walkable = false;
    def.light_source = api.LIGHT_MAX - 1;
    def.selection_box = default_pkg::wallmounted_box({-0.1, -0.1, -0.1, 0.1, 0.5, 0.1},
                                                     {-0.1, -0.5, -0.1, 0.1, 0.1, 0.1},
                                                     {-0.5, -0.3, -0.1, -0.2, 0.3, 0.1});
    def.groups = {{"choppy", 2}, {"dig_immediate", 3}, {"flammable", 1}, {"attached_node", 1}};
    def.legacy_wallmounted = true;
    def.sounds = api.node_sound_defaults({});
    core.register_node("default:torch", std::move(def));
}

void register_ladder(Core& core, DefaultApi& api) {
    ItemDef def;
    def.description = "Ladder";
    def.drawtype = "signlike";
    def.tiles = {"default_ladder.png"};
    def.inventory_image = "default_ladder.png";
    def.wield_image = "default_ladder.png";
    def.paramtype = "light";
    def.paramtype2 = "wallmounted";
    def.sunlight_propagates = true;
    def.walkable = false;
    def.climbable = true;
    def.is_ground_content = false;
    // Wall-mounted, with the engine's default box for each mounting.
    NodeBox box;
    box.type = "wallmounted";
    def.selection_box = box;
    def.groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 3}, {"flammable", 2}};
    def.legacy_wallmounted = true;
    def.sounds = api.node_sound_wood_defaults({});
    core.register_node("default:ladder", std::move(def));
}

void register_fence(Core& core, DefaultApi& api) {
    const std::string image =
        "default_fence_overlay.png^default_wood.png^default_fence_overlay.png^[makealpha:255,126,126";
    ItemDef def;
    def.description = "Wooden Fence";
    def.drawtype = "fencelike";
    def.tiles = {"default_wood.png"};
    def.inventory_image = image;
    def.wield_image = image;
    def.paramtype = "light";
    def.sunlight_propagates = true;
    def.is_ground_content = false;
    def.selection_box = default_pkg::fixed_box({-1.0 / 7, -1.0 / 2, -1.0 / 7, 1.0 / 7, 1.0 / 2, 1.0 / 7});
    def.groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 2}, {"flammable", 2}};
    def.sounds = api.node_sound_wood_defaults({});
    core.register_node("default:fence_wood", std::move(def));
}

void register_rail(Core& core) {
    ItemDef def;
    def.description = "Rail";
    def.drawtype = "raillike";
    def.tiles = {"default_rail.png", "default_rail_curved.png", "default_rail_t_junction.png",
                 "default_rail_crossing.png"};
    def.inventory_image = "default_rail.png";
    def.wield_image = "default_rail.png";
    def.paramtype = "light";
    def.sunlight_propagates = true;
    def.walkable = false;
    def.is_ground_content = false;
    def.selection_box = default_pkg::fixed_box({-1.0 / 2, -1.0 / 2, -1.0 / 2, 1.0 / 2, -1.0 / 2 + 1.0 / 16, 1.0 / 2});
    // Rails join only rail-like nodes of the same connection group.
    def.groups = {{"bendy", 2}, {"dig_immediate", 2}, {"attached_node", 1},
                  {"connect_to_raillike", core.raillike_group("rail")}};
    core.register_node("default:rail", std::move(def));
}

}  // namespace

void register_simple_functional_nodes(Core& core) {
    DefaultApi& api = default_api(core);
    register_torch(core, api);
    register_ladder(core, api);
    register_fence(core, api);
    register_rail(core);
}

}  // namespace tolvane
