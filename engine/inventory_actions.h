#pragma once
// What a player's client may do with inventories: move items between lists
// of the player, of node metadata and of detached inventories, and craft.
// The network layer calls these; every answer is a value, nothing throws.
//
//     auto from = engine::InventoryLocation::parse("current_player");
//     auto to = engine::InventoryLocation::parse("nodemeta:0,11,0");
//     auto r = engine::move_items(e, "alice", *from, "main", 0, *to, "main", 3, 5);
//     if (!r.ok) ...r.error...              // refused: nothing changed
//     else ...r.moved...                    // may be fewer than asked
//
//     auto c = engine::craft_take(e, "alice", 1);   // the crafting result into "main"
//
// Rules (docs/forms.md has the whole picture):
// - A move between lists that do not exist, from or to a slot beyond a list's
//   size, from an empty slot, onto itself, or of a count below 1 is refused.
// - Node metadata lists ask the node's allow_metadata_inventory_move (within
//   one node) or allow_metadata_inventory_take / _put (between inventories);
//   detached inventories ask their own callbacks the same way. An answer of 0
//   refuses, a smaller answer cuts the move; a take answer of -1 leaves the
//   source as it is (an endless source). The on_metadata_inventory_* (and the
//   detached on_*) notifications run after the move.
// - A node inventory is served only while the node is loaded and within
//   kInventoryReach nodes of the player.
// - The player's "craftpreview" is read-only; moving out of it crafts (the
//   same as craft_take into that slot). "craftresult" only gives.
// - Every change to the player's "craft" list renews "craftpreview".

#include <optional>
#include <string>

#include "platform/item_stack.h"
#include "platform/types.h"

namespace engine {

class Engine;

// Greatest distance (nodes) between a player and a node whose inventory the
// player may change.
constexpr double kInventoryReach = 12.0;

// Where an inventory lives: "current_player" (the acting player),
// "nodemeta:x,y,z" (a node's metadata) or "detached:name".
struct InventoryLocation {
    enum class Type { current_player, nodemeta, detached };
    Type type = Type::current_player;
    tolvane::Pos pos;     // nodemeta: whole-number node position
    std::string name;     // detached: the inventory's name

    // Reads the text forms above. "context" and "current_name" (how a node's
    // own form names its inventory) stand for `context` when one is given.
    // Nothing when the text is none of these.
    static std::optional<InventoryLocation> parse(const std::string& text,
                                                  std::optional<tolvane::Pos> context = std::nullopt);
    std::string to_string() const;
    friend bool operator==(const InventoryLocation& a, const InventoryLocation& b);
};

struct InventoryMoveResult {
    bool ok = false;       // false: refused, nothing changed
    int moved = 0;         // items that arrived (may be fewer than asked)
    std::string error;     // why it was refused
};

// Moves up to `count` items from slot `from_index` of `from_list` at `from`
// to slot `to_index` of `to_list` at `to`, as player `player` asked. Slots
// count from 0. Onto a slot holding another item the two stacks swap, when
// the whole stack moves and both sides allow it in full.
InventoryMoveResult move_items(Engine& engine, const std::string& player, const InventoryLocation& from,
                               const std::string& from_list, int from_index, const InventoryLocation& to,
                               const std::string& to_list, int to_index, int count);

// Renews the player's "craftpreview" slot from the "craft" grid: the
// registry's result as the craft_predict hooks leave it. Returns the preview.
tolvane::ItemStack update_craft_preview(Engine& engine, const std::string& player);

struct CraftTakeResult {
    bool ok = false;       // false: nothing was crafted
    int crafted = 0;       // how many times the recipe was used
    tolvane::ItemStack taken;   // everything that went to the target, summed
    std::string error;
};

// Crafts up to `times` times from the player's "craft" grid; each product
// goes through the on_craft hooks and into the player's list `to_list`
// (slot `to_index`, or anywhere in the list when it is -1). Crafting stops
// early when the recipe no longer matches or the product does not fit. The
// grid loses one use per craft; leftovers of replacements go to "main" or
// fall at the player's feet.
CraftTakeResult craft_take(Engine& engine, const std::string& player, int times = 1,
                           const std::string& to_list = "main", int to_index = -1);

}  // namespace engine
