// Small shared pieces of the base package: the family loop, boxes, animated
// tiles, the rotating placement and the container log line.
#include <cmath>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane::default_pkg {

// Each description is converted to an item definition as its row is reached, so a failure in one
// row leaves the rows before it registered.
void register_nodes(Core& core, const std::vector<NamedNode>& rows) {
    for (const NamedNode& row : rows) core.register_node(full_name(row.name), to_item_def(row.desc));
}

NodeBox fixed_box(Box box) {
    NodeBox b;
    b.type = "fixed";
    b.fixed = {box};
    return b;
}

NodeBox wallmounted_box(Box top, Box bottom, Box side) {
    NodeBox b;
    b.type = "wallmounted";
    b.wall_top = top;
    b.wall_bottom = bottom;
    b.wall_side = side;
    return b;
}

Tile animated_tile(std::string name, double length, std::optional<bool> backface_culling) {
    // Culling is passed on as an optional: without the argument the tile carries no setting at
    // all, which differs from an explicit false.
    return Tile{std::move(name), {.animation = TileAnimation{.length = length}, .backface_culling = backface_culling}};
}

OnPlace rotate_and_place(Core& core) {
    // The callback holds core by reference, so core must outlive every node definition that
    // carries it.
    return [&core](ItemStack& stack, const ObjectRef& placer, const PointedThing& pointed)
               -> std::optional<ItemStack> {
        // Stays unset when the player points at something other than a node; item_place then gets
        // no orientation from here.
        std::optional<int> param2;
        if (pointed.type == PointedThing::Type::node) {
            // The facedir axis (param2 / 4) that points the node's top away
            // from the face it is placed against; floor and ceiling keep it upright.
            const Pos n = Pos(pointed.above) - Pos(pointed.under);
            int axis = 0;
            if (n.z > 0) axis = 1;
            else if (n.z < 0) axis = 2;
            else if (n.x > 0) axis = 3;
            else if (n.x < 0) axis = 4;
            // Four rotations belong to an axis, so multiplying by 4 picks the axis with rotation
            // 0. Placed against a +x face, n is (1,0,0), axis is 3 and param2 is 12.
            param2 = axis * 4;
        }
        // Checked when the item is placed, not when the callback is made. With no item_place set,
        // the stack goes back unchanged.
        if (!core.item_place) return stack;
        return core.item_place(stack, placer, pointed, param2).stack;
    };
}

std::string player_name(const ObjectRef& obj) { return obj ? obj->get_player_name() : std::string(); }

void log_container_action(Core& core, const ObjectRef& player, const std::string& what,
                          const std::string& thing, Pos pos) {
    core.log(LogLevel::action, player_name(player) + " " + what + " " + thing + " at " + pos_to_string(pos));
}

OnInvMove log_move(Core& core, std::string thing) {
    // The container's name is captured by value because the callback outlives this call.
    return [&core, thing](Pos pos, const std::string&, int, const std::string&, int, int, const ObjectRef& player) {
        log_container_action(core, player, "moves stuff in", thing, pos);
    };
}

OnInvPut log_put(Core& core, std::string thing) {
    return [&core, thing](Pos pos, const std::string&, int, const ItemStack&, const ObjectRef& player) {
        log_container_action(core, player, "moves stuff to", thing, pos);
    };
}

OnInvPut log_take(Core& core, std::string thing) {
    return [&core, thing](Pos pos, const std::string&, int, const ItemStack&, const ObjectRef& player) {
        log_container_action(core, player, "takes stuff from", thing, pos);
    };
}

}  // namespace tolvane::default_pkg
