#pragma once
// Helpers shared by the files of the base package; not for other packages.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "games/tolvane_game/mods/default/default.h"
#include "platform/item_def.h"
#include "platform/value.h"

namespace tolvane::default_pkg {

// "default:" + the node's own name.
inline std::string full_name(const std::string& own) { return "default:" + own; }

// One row of a node family table. An empty `drop` means the node drops itself.
struct NodeRow {
    std::string name;          // without the "default:" prefix
    std::string description;
    Groups groups;
    std::string drop;
    std::vector<std::string> tiles;
    bool ground = true;        // false for placed and crafted materials
};
// The definition a row describes, with the given sounds.
ItemDef node_from_row(const NodeRow& row, NodeSounds sounds);

// A selection box of one fixed box.
NodeBox fixed_box(Box box);
// A wall-mounted box: hanging from the ceiling, standing on the floor, on a wall.
NodeBox wallmounted_box(Box top, Box bottom, Box side);

// A tile record with extra fields, for tiles that need more than a name
// (they go to the engine through `extra`, beside the plain `tiles` names).
Value tile_record(const std::string& name, std::initializer_list<std::pair<const char*, Value>> fields);
// A "vertical_frames" animation of 16 x 16 frames, `length` seconds a loop.
Value animated_tile(const std::string& name, double length, std::optional<bool> backface_culling = std::nullopt);
// A list value of tile records.
Value tile_list(std::initializer_list<Value> tiles);


// The rotating placement of trunks and the cactus: the node's up axis follows
// the face it is placed against.
OnPlace rotate_and_place(Core& core);

// The use action of both books: the edit form for the author, the reading
// form for everybody else.
OnUse book_use(Core& core);

// The log line of a container: "{player} {what} {thing} at {pos}".
void log_container_action(Core& core, const ObjectRef& player, const std::string& what,
                          const std::string& thing, Pos pos);

// A player's name, or "" for none.
std::string player_name(const ObjectRef& obj);

// Sound functions, form style and node callbacks of the table.
void install_sound_functions(DefaultApi& api);
void install_form_style(DefaultApi& api);
void install_node_callbacks(Core& core, DefaultApi& api);

}  // namespace tolvane::default_pkg
