// Jail bars: the item node players place never stays; its construction turns
// it into one of fifteen shape nodes, chosen by which of its four horizontal
// neighbours are walkable. Every node placed or dug anywhere reshapes the
// bars beside it.
#include <array>

#include "games/tolvane_game/mods/castle/internal.h"

namespace tolvane::castle {

namespace {

// Bit values 1 +X, 2 +Z, 4 -X, 8 -Z, in that order.
constexpr std::array<NodePos, 4> kDirs = {NodePos{1, 0, 0}, NodePos{0, 0, 1}, NodePos{-1, 0, 0}, NodePos{0, 0, -1}};

NodeBox shape_box(int mask) {
    std::vector<Box> boxes;
    if ((mask & 1) && (mask & 4)) {
        boxes.push_back({-0.5, -0.5, -0.06, 0.5, 0.5, 0.06});
        mask &= ~(1 | 4);
    }
    if ((mask & 2) && (mask & 8)) {
        boxes.push_back({-0.06, -0.5, -0.5, 0.06, 0.5, 0.5});
        mask &= ~(2 | 8);
    }
    if (mask & 1) boxes.push_back({0, -0.5, -0.06, 0.5, 0.5, 0.06});
    if (mask & 2) boxes.push_back({-0.06, -0.5, 0, 0.06, 0.5, 0.5});
    if (mask & 4) boxes.push_back({-0.5, -0.5, -0.06, 0, 0.5, 0.06});
    if (mask & 8) boxes.push_back({-0.06, -0.5, -0.5, 0.06, 0.5, 0});
    return fixed(boxes);
}

NodePos add(NodePos a, NodePos b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

void update_nearby(Core& core, Pos pos) {
    const NodePos p(pos);
    for (const NodePos& d : kDirs) update_jailbars(core, add(p, d).to_pos());
}

}  // namespace

void update_jailbars(Core& core, Pos pos) {
    Host& host = core.host();
    const Node node = host.get_node(pos);
    if (node.name.find("castle:jailbars") == std::string::npos) return;
    const NodePos p(pos);
    int mask = 0;
    for (std::size_t i = 0; i < kDirs.size(); ++i) {
        const Node n = host.get_node(add(p, kDirs[i]));
        // An unknown name falls back to the node default, which is walkable.
        if (core.node_def(n.name).walkable) mask |= 1 << i;
    }
    if (mask == 0) mask = 15;
    const std::string shape = "castle:jailbars_" + std::to_string(mask);
    // Unchanged bars are left alone: a wall of bars rewrites only what changes.
    if (node.name == shape) return;
    host.set_node(pos, Node{shape, 0, 0});
}

void register_jailbars(Core& core) {
    core.register_node("castle:jailbars",
                       to_item_def({.description = "Jailbars",
                                    .tiles = {"castle_space.png"},
                                    .inventory_image = "castle_jailbars.png",
                                    .wield_image = "castle_jailbars.png",
                                    .node_placement_prediction = "",
                                    .on_construct = [&core](Pos pos) { update_jailbars(core, pos); }}));
    for (int mask = 1; mask <= 15; ++mask) {
        const NodeBox box = shape_box(mask);
        core.register_node("castle:jailbars_" + std::to_string(mask),
                           to_item_def({.tiles = {"castle_grey.png", "castle_grey.png", "castle_jailbars.png"},
                                        .groups = {{"cracky", 2}},
                                        .drawtype = DrawType::nodebox,
                                        .paramtype = ParamType::light,
                                        .node_box = box,
                                        .selection_box = box,
                                        .drop = Drop::string("castle:jailbars")}));
    }
    core.register_on_placenode([&core](Pos pos, const Node&, const ObjectRef&, const Node&, ItemStack&,
                                       const PointedThing&) { update_nearby(core, pos); });
    core.register_on_dignode([&core](Pos pos, const Node&, const ObjectRef&) { update_nearby(core, pos); });
    const std::string st = "default:steel_ingot";
    shaped(core, "castle:jailbars 12", {{st, "", st}, {st, st, st}, {st, "", st}});
}

}  // namespace tolvane::castle
