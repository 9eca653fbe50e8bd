#pragma once
// The solid shape of a node for moving objects, from its definition: nothing
// when it is not walkable, a full cube for "regular", else its fixed boxes
// (collision_box, or node_box for "nodebox" nodes), turned by facedir or
// wallmounted param2.

#include <vector>

#include "platform/item_def.h"
#include "platform/types.h"
#include "engine/objects/platform_names.h"

namespace engine::objects {

// Appends the node's boxes relative to its centre. `def` null means a node
// without a definition, which counts as a solid cube.
void append_node_collision_boxes(const ItemDef* def, const Node& node, std::vector<Box>& out);

// Appends the boxes a player points at, relative to the node's centre: its
// selection_box, else the node_box of a "nodebox" node, else a full cube,
// turned by facedir or wallmounted param2 as the node is drawn; nothing for a
// node that is not pointable. `def` null counts as a full cube.
void append_node_selection_boxes(const ItemDef* def, const Node& node, std::vector<Box>& out);

// Whether a node of `def` is solid as one whole cube (a null `def` too), as
// append_node_collision_boxes would give it.
bool collision_is_full_cube(const ItemDef* def);

// Whether the boxes of a node of `def` change with its param2 (facedir and
// wallmounted shapes); the others are the same for every node of the kind.
bool collision_depends_on_param2(const ItemDef* def);

// Turns a box given for facedir 0 into the facing `facedir` (0..23; other
// values leave it as it is).
Box rotate_box_facedir(const Box& b, int facedir);

}  // namespace engine::objects
