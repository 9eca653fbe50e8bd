#pragma once
// Helpers shared by the files of the base package; not for other packages.

#include <optional>
#include <string>
#include <vector>

#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/default/default.h"
#include "platform/item_def.h"

namespace tolvane::default_pkg {

// "default:" + the node's own name.
inline std::string full_name(const std::string& own) { return "default:" + own; }

// One row of a node family table: the node's own name (without "default:")
// and its description.
struct NamedNode {
    std::string name;
    NodeDesc desc;
};
// Registers each row as "default:{name}", in the table's order.
void register_nodes(Core& core, const std::vector<NamedNode>& rows);

// A selection box of one fixed box.
NodeBox fixed_box(Box box);
// A wall-mounted box: hanging from the ceiling, standing on the floor, on a wall.
NodeBox wallmounted_box(Box top, Box bottom, Box side);

// A tile animated in 16 x 16 frames, `length` seconds a loop.
Tile animated_tile(std::string name, double length, std::optional<bool> backface_culling = std::nullopt);

// The rotating placement of trunks and the cactus: the node's up axis follows
// the face it is placed against.
OnPlace rotate_and_place(Core& core);

// The use action of both books: the edit form for the author, the reading
// form for everybody else.
OnUse book_use(Core& core);

// The log line of a container: "{player} {what} {thing} at {pos}".
void log_container_action(Core& core, const ObjectRef& player, const std::string& what,
                          const std::string& thing, Pos pos);
// The three inventory callbacks of a container `thing` that log its actions:
// "moves stuff in", "moves stuff to", "takes stuff from".
OnInvMove log_move(Core& core, std::string thing);
OnInvPut log_put(Core& core, std::string thing);
OnInvPut log_take(Core& core, std::string thing);

// A player's name, or "" for none.
std::string player_name(const ObjectRef& obj);

// Sound functions, form style and node callbacks of the table.
void install_sound_functions(DefaultApi& api);
void install_form_style(DefaultApi& api);
void install_node_callbacks(Core& core, DefaultApi& api);

}  // namespace tolvane::default_pkg
