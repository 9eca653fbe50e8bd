#pragma once
// Detached inventories: inventories that belong to no node or player
// ("detached:{name}" in forms).

#include <functional>
#include <string>
#include <utility>

#include "platform/item_stack.h"
#include "platform/types.h"

namespace tolvane {

// Rules of a detached inventory, as the permission and notification
// callbacks of node metadata inventories, without the position. A take
// answer of -1 means "unlimited": the items are given and the list keeps them.
struct DetachedInventoryCallbacks {
    std::function<int(const std::string& from_list, int from_index, const std::string& to_list, int to_index,
                      int count, const ObjectRef& player)>
        allow_move;                    // absent: the whole count
    std::function<int(const std::string& list, int index, const ItemStack& stack, const ObjectRef& player)>
        allow_put, allow_take;         // absent: the whole stack
    std::function<void(const std::string& from_list, int from_index, const std::string& to_list, int to_index,
                       int count, const ObjectRef& player)>
        on_move;
    std::function<void(const std::string& list, int index, const ItemStack& stack, const ObjectRef& player)>
        on_put, on_take;
};

class InventoryService {
public:
    // Creates (or replaces the rules and the owner of) the named inventory.
    // With `player` given, only that player reaches it (moves, and the
    // network sends it to that player's client alone); "" for everybody.
    virtual Inventory* create_detached_inventory(const std::string& name, DetachedInventoryCallbacks callbacks,
                                                 const std::string& player) = 0;
    Inventory* create_detached_inventory(const std::string& name, DetachedInventoryCallbacks callbacks) {
        return create_detached_inventory(name, std::move(callbacks), std::string());
    }
    virtual Inventory* get_detached_inventory(const std::string& name) = 0;   // null when none

protected:
    ~InventoryService() = default;
};

}  // namespace tolvane
