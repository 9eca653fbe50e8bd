#pragma once
// The dropped item: an item stack lying in the world as an object of the kind
// "__builtin:item". It falls, rests on solid ground, slides to a stop on
// slippery ground, merges with resting stacks of the same item, may expire,
// and goes into the inventory of whoever punches it.

#include <optional>
#include <string>

#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/types.h"
#include "platform/value.h"

namespace tolvane {

class Core;

class ItemEntity : public Entity {
    // What every step reads sits first, in the cache lines of the entity's
    // own fields.
    Core& core_;
    double age_ = 0;   // as of its last on_step

public:
    static constexpr const char* kind = "__builtin:item";

    explicit ItemEntity(Core& core) : core_(core) {}

    // Own fields (saved: itemstring, always_collect, age).
    bool physical_state = true;           // true while falling
    std::string itemstring;               // "" means empty
    Value always_collect;                 // set by other packages, kept as is

    // Seconds since it was dropped, including time unloaded and time asleep.
    double get_age() const;
    void set_age(double seconds);

    // Sets the carried stack (cut to its maximum) and the object's look.
    void set_item(const std::string& item);
    // Pours `own` into the resting dropped item `other`; true when this
    // object was used up and removed.
    bool try_merge_with(ItemStack& own, const ObjectRef& other_object, ItemEntity& other);

    void on_activate(const std::string& staticdata, double dtime_s) override;
    void on_step(double dtime) override;
    void on_punch(const ObjectRef& hitter, double time_from_last_punch, const ToolCapabilities* caps,
                  Pos dir) override;
    std::string get_staticdata() override;
    bool handles_punch() const override { return true; }

private:
    void set_size(int count, int stack_max);
    void come_to_rest();
    // Resting on the ground with nothing to do: sleeps until something can
    // change for it, or until it is due to expire.
    void sleep_until_needed(double ttl);
};

class ItemEntityModule {
public:
    explicit ItemEntityModule(Core& core) : core_(core) {}
    // Reads "item_entity_ttl" and registers the dropped-item kind.
    void start();

    // Creates a dropped item at `pos` carrying `item`; null when the engine
    // cannot make the object. The engine's add_item makes its objects this way.
    ObjectRef spawn_item(Pos pos, const ItemStack& item);
    ObjectRef spawn_item(Pos pos, const std::string& itemstring);

    // Age in seconds after which dropped items vanish; 0 or less: never.
    double ttl = -1;

private:
    Core& core_;
};

// The dropped-item entity of an object, or null when it is not one.
ItemEntity* as_item_entity(const ObjectRef& obj);

}  // namespace tolvane
