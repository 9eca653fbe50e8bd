// Rope, and the rope box that lets its rope down by itself: once a second the
// box and every rope node from it grow one node into the air below. Where the
// cell below is anything else (ground, water, a plant, or a block not loaded,
// which reads "ignore") the rope waits; it grows on once the cell is air.
// Removing the box removes its whole rope, each piece taking the next.
#include "games/tolvane_game/mods/castle/internal.h"

namespace tolvane::castle {

namespace {

// Registers a climbable rope, a rope box and the separate rope node the box lets down. A timed
// action calls grow() on the box and on each node it has let down, so the lowest one adds the
// next: a box at y 10 fills y 9, then the node at y 9 fills y 8. Removal runs the same way through
// remove_rope_below(), which both nodes carry as their after_destruct callback. The node below is
// the only link between pieces; no length or owner is stored.
Pos below(Pos p) { return {p.x, p.y - 1, p.z}; }

// Removing the node below fires that node's own after_destruct, which looks one further down, so
// the chain runs until the cell below is something else. Only "castle:box_rope" matches, so a
// plain "castle:ropes" hung under a box stays. The callback holds core by reference, so core must
// outlive the registered nodes.
AfterDestruct remove_rope_below(Core& core) {
    return [&core](Pos pos, const Node&) {
        const Pos b = below(pos);
        if (core.host().get_node(b).name == "castle:box_rope") core.host().remove_node(b);
    };
}

// Pieces higher up find "castle:box_rope" below them rather than "air" and do nothing, so only the
// lowest end grows.
void grow(Core& core, Pos pos) {
    const Pos b = below(pos);
    if (core.host().get_node(b).name == "air") core.host().set_node(b, Node{"castle:box_rope", 0, 0});
}

}  // namespace

void register_rope(Core& core) {
    // The cord is 0.125 wide and fills the full height of the node, so stacked pieces look like
    // one rope.
    const NodeBox cord = fixed({{-0.0625, -0.5, -0.0625, 0.0625, 0.5, 0.0625}});
    core.register_node("castle:ropes", to_item_def({.description = "Rope",
                                                    .tiles = {"castle_ropes.png"},
                                                    .groups = {{"choppy", 3}, {"snappy", 3},
                                                               {"oddly_breakable_by_hand", 3}, {"flammable", 1}},
                                                    .drawtype = DrawType::nodebox,
                                                    .paramtype = ParamType::light,
                                                    .sunlight_propagates = true,
                                                    .walkable = false,
                                                    .climbable = true,
                                                    .node_box = cord,
                                                    .selection_box = cord}));
    // It can't be dug, as a piece taken from the middle would only be grown again by the one
    // above; it goes through the chain that starts at the box. The group keeps it off the creative
    // list.
    core.register_node("castle:box_rope", to_item_def({.description = "Rope from Ropebox",
                                                       .tiles = {"castle_ropes.png"},
                                                       .groups = {{"not_in_creative_inventory", 1}},
                                                       .drawtype = DrawType::nodebox,
                                                       .paramtype = ParamType::light,
                                                       .sunlight_propagates = true,
                                                       .walkable = false,
                                                       .diggable = false,
                                                       .climbable = true,
                                                       .node_box = cord,
                                                       .selection_box = cord,
                                                       .after_destruct = remove_rope_below(core)}));
    // In sixteenths of a node. The last box is the cord's stub: 2/16 wide like the rope itself,
    // and down to -8, the bottom face, where the first rope node begins.
    const NodeBox box = fixed16({{-2, -2, -4, 2, 2, 4},
                                 {-2, -4, -2, 2, 4, 2},
                                 {-2, -3, -3, 2, 3, 3},
                                 {-3, -2, -2, -2, 8, 2},
                                 {2, -2, -2, 3, 8, 2},
                                 {-1, -8, -1, 1, -4, 1}});
    core.register_node("castle:ropebox",
                       to_item_def({.description = "Ropebox",
                                    .tiles = {"castle_ropebox_top.png", "castle_ropebox_top.png",
                                              "castle_ropebox_side_1.png", "castle_ropebox_side_1.png",
                                              "castle_ropebox_side_2.png", "castle_ropebox_side_2.png"},
                                    .groups = {{"choppy", 3}},
                                    .drawtype = DrawType::nodebox,
                                    .paramtype = ParamType::light,
                                    .paramtype2 = ParamType2::facedir,
                                    .sunlight_propagates = true,
                                    .node_box = box,
                                    .selection_box = box,
                                    .after_destruct = remove_rope_below(core)}));
    // The box needs the action to hang the first piece, and the rope node needs it to carry on
    // from there; with the box alone the rope would stop after one node.
    for (const char* name : {"castle:ropebox", "castle:box_rope"}) {
        AbmDef abm;
        abm.nodenames = {name};
        abm.interval = 1;
        abm.chance = 1;
        abm.action = [&core](Pos pos, const Node&, int, int) { grow(core, pos); };
        core.register_abm(abm);
    }
    shaped(core, "castle:ropes", {{"farming:string"}, {"farming:string"}, {"farming:string"}});
    shaped(core, "castle:ropebox", {{"default:wood"}, {"castle:ropes"}});
}

}  // namespace tolvane::castle
