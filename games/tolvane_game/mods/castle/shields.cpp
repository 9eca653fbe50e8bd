// Mounted shields: three painted shields hung on a wall, narrowing to a point.
#include "games/tolvane_game/mods/castle/internal.h"

namespace tolvane::castle {

// Registers three shield nodes that share one shape and differ in their textures and dyes. Each
// row of the list gives the node name, the texture suffix and the two dyes, and the loop turns it
// into a node and a recipe.
void register_shields(Core& core) {
    // The plates overlap up to y 0.5, and each narrower one hangs lower: half width 0.5 ends at
    // -0.125, and 0.1875 reaches -0.5. That makes the point.
    const NodeBox shape = fixed({{-0.5, -0.125, 0.375, 0.5, 0.5, 0.5},
                                 {-0.4375, -0.3125, 0.375, 0.425, 0.5, 0.5},
                                 {-0.3125, -0.4375, 0.375, 0.3125, 0.5, 0.5},
                                 {-0.1875, -0.5, 0.375, 0.1875, 0.5, 0.5}});
    struct Shield {
        std::string name, suffix, dye1, dye2;
    };
    const std::vector<Shield> list = {{"castle:shield", "", "dye:red", "dye:blue"},
                                      {"castle:shield_2", "_2", "dye:cyan", "dye:yellow"},
                                      {"castle:shield_3", "_3", "dye:grey", "dye:green"}};
    for (const Shield& s : list) {
        // The first shield has an empty suffix and so uses "castle_shield_side.png"; the second
        // uses "castle_shield_side_2.png".
        const std::string side = "castle_shield_side" + s.suffix + ".png";
        core.register_node(s.name, to_item_def({.description = "Mounted Shield",
                                                .tiles = {side, side, side, side, "castle_shield_back.png",
                                                          "castle_shield_front" + s.suffix + ".png"},
                                                .groups = {{"cracky", 3}},
                                                .drawtype = DrawType::nodebox,
                                                .paramtype = ParamType::light,
                                                .paramtype2 = ParamType2::facedir,
                                                .node_box = shape,
                                                .selection_box = fixed({{-0.5, -0.5, 0.375, 0.5, 0.5, 0.5}})}));
        const std::string st = "default:steel_ingot";
        // Seven ingots and two dyes; the dyes are all that tells the three recipes apart.
        shaped(core, s.name, {{st, st, st}, {st, st, st}, {s.dye1, st, s.dye2}});
    }
}

}  // namespace tolvane::castle
