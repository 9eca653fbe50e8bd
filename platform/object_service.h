#pragma once
// Objects and players: creating entities and dropped items, finding objects,
// the connected players, clearing objects.

#include <string>
#include <vector>

#include "platform/item_stack.h"
#include "platform/object.h"
#include "platform/types.h"

namespace tolvane {

class ObjectService {
public:
    // A new object of a registered kind, activated with `staticdata`; null when the kind is unknown.
    virtual ObjectRef add_entity(Pos p, const std::string& kind, const std::string& staticdata = {}) = 0;
    virtual ObjectRef add_item(Pos p, const ItemStack& stack) = 0;    // a dropped item; null when none made
    virtual std::vector<ObjectRef> get_objects_inside_radius(Pos p, double radius) const = 0;  // players included
    virtual ObjectRef get_player_by_name(const std::string& name) const = 0;   // null when not connected
    virtual std::vector<ObjectRef> get_players() const = 0;           // connected players, in joining order
    virtual bool is_player_connected(const std::string& name) const = 0;  // joined and not yet left
    // Removes every object but players; false when some could not be reached.
    virtual bool clear_objects() = 0;

protected:
    ~ObjectService() = default;
};

}  // namespace tolvane
