// Functional nodes without callbacks of their own: torch, ladder, fence, rail.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// Describes four nodes purely by data and registers them in one call, with no behaviour attached
// to any of them. Torch and ladder mount on walls, floors and ceilings; the torch brings its own
// selection boxes, while the ladder leaves them to the engine through engine_wallmounted_box().
// The fence uses this image for both inventory and hand: wood lies between two copies of the
// overlay, and makealpha then turns the colour 255,126,126 transparent, which cuts out the fence
// shape.
const std::string fence_image =
    "default_fence_overlay.png^default_wood.png^default_fence_overlay.png^[makealpha:255,126,126";

// Wall-mounted, with the engine's default box for each mounting.
NodeBox engine_wallmounted_box() {
    // Everything but the type keeps its default, so no box for any mounting is given here.
    NodeBox box;
    // The engine recognises this type by its exact spelling.
    box.type = "wallmounted";
    return box;
}

}  // namespace

// Needs core ready for two lookups while the list is built: the default table for sounds and
// light, and the number of the "rail" connection group.
void register_simple_functional_nodes(Core& core) {
    // The torch's light is derived from this table's LIGHT_MAX, one step below the maximum, so it
    // follows any change to that value.
    const DefaultApi& api = default_api(core);
    // The torch lists its tiles as floor, ceiling, wall, but its boxes as ceiling, floor, wall:
    // the first box reaches up to 0.5, the second down to -0.5 and the third out to x = -0.5. Keep
    // the two orders apart when editing. The fence's selection box is 2/7 of a node wide and full
    // height; the rail's covers the whole floor but is only 1/16 high.
    default_pkg::register_nodes(core, {
        {"torch", {.description = "Torch",
                   .tiles = {default_pkg::animated_tile("default_torch_on_floor_animated.png", 3.0),
                             default_pkg::animated_tile("default_torch_on_ceiling_animated.png", 3.0),
                             default_pkg::animated_tile("default_torch_animated.png", 3.0)},
                   .groups = {{"choppy", 2}, {"dig_immediate", 3}, {"flammable", 1}, {"attached_node", 1}},
                   .drawtype = DrawType::torchlike,
                   .inventory_image = "default_torch_on_floor.png",
                   .wield_image = "default_torch_on_floor.png",
                   .paramtype = ParamType::light,
                   .paramtype2 = ParamType2::wallmounted,
                   .is_ground_content = false,
                   .sunlight_propagates = true,
                   .walkable = false,
                   .light_source = api.LIGHT_MAX - 1,
                   .selection_box = default_pkg::wallmounted_box({-0.1, -0.1, -0.1, 0.1, 0.5, 0.1},
                                                                 {-0.1, -0.5, -0.1, 0.1, 0.1, 0.1},
                                                                 {-0.5, -0.3, -0.1, -0.2, 0.3, 0.1}),
                   .legacy_wallmounted = true,
                   .sounds = api.node_sound_defaults({})}},
        {"ladder", {.description = "Ladder",
                    .tiles = {"default_ladder.png"},
                    .groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 3}, {"flammable", 2}},
                    .drawtype = DrawType::signlike,
                    .inventory_image = "default_ladder.png",
                    .wield_image = "default_ladder.png",
                    .paramtype = ParamType::light,
                    .paramtype2 = ParamType2::wallmounted,
                    .is_ground_content = false,
                    .sunlight_propagates = true,
                    .walkable = false,
                    .climbable = true,
                    .selection_box = engine_wallmounted_box(),
                    .legacy_wallmounted = true,
                    .sounds = api.node_sound_wood_defaults({})}},
        {"fence_wood", {.description = "Wooden Fence",
                        .tiles = {"default_wood.png"},
                        .groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 2}, {"flammable", 2}},
                        .drawtype = DrawType::fencelike,
                        .inventory_image = fence_image,
                        .wield_image = fence_image,
                        .paramtype = ParamType::light,
                        .is_ground_content = false,
                        .sunlight_propagates = true,
                        .selection_box =
                            default_pkg::fixed_box({-1.0 / 7, -1.0 / 2, -1.0 / 7, 1.0 / 7, 1.0 / 2, 1.0 / 7}),
                        .sounds = api.node_sound_wood_defaults({})}},
        {"rail", {.description = "Rail",
                  .tiles = {"default_rail.png", "default_rail_curved.png", "default_rail_t_junction.png",
                            "default_rail_crossing.png"},
                  // Rails join only rail-like nodes of the same connection group.
                  .groups = {{"bendy", 2}, {"dig_immediate", 2}, {"attached_node", 1},
                             {"connect_to_raillike", core.raillike_group("rail")}},
                  .drawtype = DrawType::raillike,
                  .inventory_image = "default_rail.png",
                  .wield_image = "default_rail.png",
                  .paramtype = ParamType::light,
                  .is_ground_content = false,
                  .sunlight_propagates = true,
                  .walkable = false,
                  .selection_box = default_pkg::fixed_box(
                      {-1.0 / 2, -1.0 / 2, -1.0 / 2, 1.0 / 2, -1.0 / 2 + 1.0 / 16, 1.0 / 2})}},
    });
}

}  // namespace tolvane
