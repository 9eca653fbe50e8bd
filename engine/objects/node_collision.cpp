/*
 * Works out a node's boxes from its definition and param2. One function picks the shape,
 * append_shape then decides between a whole cube, wall boxes and fixed boxes, and turns them where
 * the definition asks for it. Collision and selection share that last step and differ in which
 * shape they pick and which flag lets the node take part.
 */
#include "engine/objects/node_collision.h"

#include <algorithm>
#include <array>

namespace engine::objects {

namespace {

using Vec = std::array<double, 3>;

// Turning about +Y by quarter turns: quarter 1 takes +Z to +X.
Vec turn_y(Vec v, int quarters) {
    // One quarter takes (0, 0, 1) to (1, 0, 0); the mask keeps the count within 0 to 3.
    for (int i = 0; i < (quarters & 3); ++i) v = {v[2], v[1], -v[0]};
    return v;
}

// Where the node's top points: 0 +Y, 1 +Z, 2 -Z, 3 +X, 4 -X, 5 -Y.
Vec tilt(Vec v, int axis) {
    const double x = v[0], y = v[1], z = v[2];
    switch (axis) {
    case 1: return {x, -z, y};
    case 2: return {x, z, -y};
    case 3: return {y, -x, z};
    case 4: return {-y, x, z};
    case 5: return {-x, -y, z};
    default: return v;
    }
}

template <class F>
Box transform_box(const Box& b, F&& f) {
    const Vec lo = f(Vec{b[0], b[1], b[2]});
    const Vec hi = f(Vec{b[3], b[4], b[5]});
    return {std::min(lo[0], hi[0]), std::min(lo[1], hi[1]), std::min(lo[2], hi[2]),
            std::max(lo[0], hi[0]), std::max(lo[1], hi[1]), std::max(lo[2], hi[2])};
}

constexpr Box kWholeNodeBox{-0.5, -0.5, -0.5, 0.5, 0.5, 0.5};

// Wall boxes: wall_side is given against the -X face (param2 3).
void append_wallmounted(const NodeBox& nb, int param2, std::vector<Box>& out) {
    if (param2 == 0) {
        if (nb.wall_top) out.push_back(*nb.wall_top);
        return;
    }
    if (param2 == 1) {
        if (nb.wall_bottom) out.push_back(*nb.wall_bottom);
        return;
    }
    if (!nb.wall_side) return;
    // For a wall_side at x = -0.5, 2 mirrors it to x = 0.5, 4 turns it to z = 0.5 and 5 to z =
    // -0.5.
    switch (param2) {
    case 2: out.push_back(transform_box(*nb.wall_side, [](Vec v) { return Vec{-v[0], v[1], v[2]}; })); break;
    case 3: out.push_back(*nb.wall_side); break;
    case 4: out.push_back(transform_box(*nb.wall_side, [](Vec v) { return Vec{v[2], v[1], -v[0]}; })); break;
    case 5: out.push_back(transform_box(*nb.wall_side, [](Vec v) { return Vec{-v[2], v[1], v[0]}; })); break;
    default: break;
    }
}

// The solid shape a definition gives, before it is turned; null: a full cube.
const NodeBox* collision_shape(const ItemDef& def) {
    if (def.collision_box) return &*def.collision_box;
    if (def.drawtype == DrawType::nodebox && def.node_box) return &*def.node_box;
    return nullptr;
}

bool is_whole_cube(const NodeBox* shape) {
    // An empty fixed list means a full cube, not an empty node. Wallmounted shapes are left out of
    // that test because their boxes are in the wall fields.
    return !shape || shape->type == "regular" || (shape->type != "wallmounted" && shape->fixed.empty());
}

// The boxes of `shape` turned by the node's param2, as the node is drawn.
void append_shape(const ItemDef& def, const NodeBox* shape, const Node& node, std::vector<Box>& out) {
    if (is_whole_cube(shape)) {
        out.push_back(kWholeNodeBox);
        return;
    }
    if (shape->type == "wallmounted") {
        append_wallmounted(*shape, node.param2, out);
        return;
    }
    const bool facedir = def.paramtype2_value() == ParamType2::facedir;
    for (const Box& b : shape->fixed) out.push_back(facedir ? rotate_box_facedir(b, node.param2) : b);
}

}  // namespace

Box rotate_box_facedir(const Box& b, int facedir) {
    if (facedir <= 0 || facedir > 23) return b;
    // The turn about +Y comes first, then the tilt: 6 gives 6 % 4 = 2 quarter turns and 6 / 4 = 1,
    // the top towards +Z.
    return transform_box(b, [facedir](Vec v) { return tilt(turn_y(v, facedir % 4), facedir / 4); });
}

bool collision_is_full_cube(const ItemDef* def) {
    if (!def) return true;
    return def->walkable && is_whole_cube(collision_shape(*def));
}

// Has to follow the branches of append_shape: shape_of keeps one set of boxes for a whole kind
// when this says false, so a turned shape missed here would collide as if its param2 were 0.
bool collision_depends_on_param2(const ItemDef* def) {
    if (!def || !def->walkable) return false;
    const NodeBox* shape = collision_shape(*def);
    if (!shape || shape->type == "regular") return false;
    if (shape->type == "wallmounted") return true;
    return !shape->fixed.empty() && def->paramtype2_value() == ParamType2::facedir;
}

void append_node_collision_boxes(const ItemDef* def, const Node& node, std::vector<Box>& out) {
    if (!def) {
        out.push_back(kWholeNodeBox);
        return;
    }
    // A node that is not walkable adds nothing, and that empty result is what lets nodes_clear
    // report free space.
    if (def->walkable) append_shape(*def, collision_shape(*def), node, out);
}

void append_node_selection_boxes(const ItemDef* def, const Node& node, std::vector<Box>& out) {
    if (!def) {
        out.push_back(kWholeNodeBox);
        return;
    }
    if (!def->pointable) return;
    const NodeBox* shape = nullptr;
    if (def->selection_box) shape = &*def->selection_box;
    else if (def->drawtype == DrawType::nodebox && def->node_box) shape = &*def->node_box;
    // A shape still null here becomes a whole cube, even when the definition has a smaller
    // collision_box.
    append_shape(*def, shape, node, out);
}

}  // namespace engine::objects
