#pragma once
// Objects and players: creating entities and dropped items, finding objects,
// the connected players, clearing objects.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/item_stack.h"
#include "platform/object.h"
#include "platform/types.h"

namespace tolvane {

// A callable borrowed for one call: takes an object and answers whether to
// go on. It refers to the callable it was made from, so it must not outlive it.
class ObjectVisitor {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, ObjectVisitor> && std::is_invocable_r_v<bool, F&, Object&>)
    ObjectVisitor(F&& f)   // NOLINT: made from a lambda at the call
        : target_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* t, Object& o) -> bool { return (*static_cast<std::remove_reference_t<F>*>(t))(o); }) {}
    bool operator()(Object& o) const { return call_(target_, o); }

private:
    void* target_;
    bool (*call_)(void*, Object&);
};

class ObjectService {
public:
    // A new object of a registered kind, activated with `staticdata`; null when the kind is unknown.
    virtual ObjectRef add_entity(Pos p, const std::string& kind, const std::string& staticdata = {}) = 0;
    virtual ObjectRef add_item(Pos p, const ItemStack& stack) = 0;    // a dropped item; null when none made
    virtual std::vector<ObjectRef> get_objects_inside_radius(Pos p, double radius) const = 0;  // players included
    // Visits the objects get_objects_inside_radius would give, in its order,
    // until `visit` answers false; no reference is made for any of them. They
    // are found before the first visit: `visit` may move, add or remove
    // objects; one removed by an earlier visit is skipped, one added is not
    // visited. For hit tests run by many objects every step.
    virtual void for_each_object_inside_radius(Pos p, double radius, ObjectVisitor visit) {
        for (const ObjectRef& o : get_objects_inside_radius(p, radius))
            if (o && o->is_valid() && !visit(*o)) return;
    }
    virtual ObjectRef get_player_by_name(const std::string& name) const = 0;   // null when not connected
    virtual std::vector<ObjectRef> get_players() const = 0;           // connected players, in joining order
    virtual bool is_player_connected(const std::string& name) const = 0;  // joined and not yet left
    // Removes every object but players; false when some could not be reached.
    virtual bool clear_objects() = 0;

protected:
    ~ObjectService() = default;
};

}  // namespace tolvane
