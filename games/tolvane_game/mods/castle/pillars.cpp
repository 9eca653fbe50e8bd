// Pillars: base, middle and top pieces in each stone, resting on the node
// below them (attached nodes: they drop when it goes).
#include "games/tolvane_game/mods/castle/internal.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane::castle {

namespace {

// Gives each stone in materials() three pillar nodes and the recipes for them. register_pillars
// builds the piece table once, then crosses it with the materials, so a node name is the prefix,
// the material name and the suffix, as in "castle:pillars_cobble_top". The recipes and the aliases
// spell the same suffixes by hand, so a suffix changed in the table must change there too.
struct Piece {
    std::string suffix, description;
    NodeBox box;
};

}  // namespace

void register_pillars(Core& core) {
    const NodeSounds sounds = default_api(core).node_sound_defaults({});
    // Each piece has a shaft of half width 0.25 that runs to the face where the next piece joins:
    // the base's ends at y 0.5, the middle's spans -0.5 to 0.5 and the top's starts at -0.5.
    const std::vector<Piece> pieces = {
        {"_bottom", " Pillar Base",
         fixed({{-0.5, -0.5, -0.5, 0.5, -0.375, 0.5}, {-0.375, -0.375, -0.375, 0.375, -0.125, 0.375},
                {-0.25, -0.125, -0.25, 0.25, 0.5, 0.25}})},
        {"_top", " Pillar Top",
         fixed({{-0.5, 0.3125, -0.5, 0.5, 0.5, 0.5}, {-0.375, 0.0625, -0.375, 0.375, 0.3125, 0.375},
                {-0.25, -0.5, -0.25, 0.25, 0.0625, 0.25}})},
        {"_middle", " Pillar Middle", fixed({{-0.25, -0.5, -0.25, 0.25, 0.5, 0.25}})},
    };
    for (const Material& m : materials()) {
        for (const Piece& p : pieces)
            core.register_node("castle:pillars_" + m.name + p.suffix,
                               to_item_def({.description = m.description + p.description,
                                            .tiles = {m.texture},
                                            .groups = {{"cracky", 3}, {"attached_node", 1}},
                                            .drawtype = DrawType::nodebox,
                                            .paramtype = ParamType::light,
                                            .paramtype2 = ParamType2::facedir,
                                            .node_box = p.box,
                                            .sounds = sounds}));
        const std::string M = m.craft, base = "castle:pillars_" + m.name;
        // An empty string is an empty cell. The top's pattern is the base's upside down, five
        // stones for four pieces; the middle takes six.
        shaped(core, base + "_bottom 4", {{"", M, ""}, {"", M, ""}, {M, M, M}});
        shaped(core, base + "_top 4", {{M, M, M}, {"", M, ""}, {"", M, ""}});
        shaped(core, base + "_middle 4", {{M, M}, {M, M}, {M, M}});
    }
    // The stone tables name the base world's sandstone brick with an
    // underscore; the alias lets those recipes be crafted.
    core.register_alias("default:sandstone_brick", "default:sandstonebrick");
    // Names without a material stand for the stonewall set, so "stonewall" must stay in
    // materials().
    core.register_alias("castle:pillars_bottom", "castle:pillars_stonewall_bottom");
    core.register_alias("castle:pillars_top", "castle:pillars_stonewall_top");
    core.register_alias("castle:pillars_middle", "castle:pillars_stonewall_middle");
}

}  // namespace tolvane::castle
