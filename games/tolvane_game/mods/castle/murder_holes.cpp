// Murder holes: a square frame of full height around a shaft half a node wide.
#include "games/tolvane_game/mods/castle/internal.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane::castle {

// Registers one murder hole node and its recipe for each stone in materials(), all sharing a
// single frame and differing in name, description and texture.
void register_murder_holes(Core& core) {
    const NodeSounds sounds = default_api(core).node_sound_defaults({});
    // Two slabs run the full depth at the sides, and two shorter ones fill only x -0.25 to 0.25
    // between them, so no boxes overlap. The shaft left open is 0.5 by 0.5.
    const NodeBox frame = fixed({{-0.5, -0.5, -0.5, -0.25, 0.5, 0.5},
                                 {0.25, -0.5, -0.5, 0.5, 0.5, 0.5},
                                 {-0.25, -0.5, -0.5, 0.25, 0.5, -0.25},
                                 {-0.25, -0.5, 0.25, 0.25, 0.5, 0.5}});
    for (const Material& m : materials()) {
        const std::string name = "castle:hole_" + m.name;
        core.register_node(name, to_item_def({.description = m.description + " Murder Hole",
                                              .tiles = {m.texture},
                                              .groups = {{"cracky", 3}},
                                              .drawtype = DrawType::nodebox,
                                              .paramtype = ParamType::light,
                                              .paramtype2 = ParamType2::facedir,
                                              .node_box = frame,
                                              .sounds = sounds}));
        const std::string M = m.craft;
        // Four stones around an empty centre give four holes, so no stone is gained or lost.
        shaped(core, name + " 4", {{"", M, ""}, {M, "", M}, {"", M, ""}});
    }
}

}  // namespace tolvane::castle
