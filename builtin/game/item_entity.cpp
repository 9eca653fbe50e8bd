// The dropped item.

#include "builtin/game/item_entity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "builtin/game/core.h"
#include "platform/serialize.h"

namespace tolvane {

namespace {

// Moves a dropped stack between falling and resting while keeping its text, look and age in step.
// on_activate restores saved data and sets the item moving; on_step then looks at the node
// underneath and lets it fall, slide, merge into a resting neighbour, or come to rest and sleep.
// itemstring is the stack itself, and physical_state mirrors the object's physical property, so
// the two must change together. ItemEntityModule registers the kind in start, which has to run
// before spawn_item can make such an object.
constexpr double gravity = -10;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Grows from just over 0.2 to 0.3 for a full stack: 50 of 100 gives 0.2 + 5.0 / 100 = 0.25.
// Multiplying by 0.1 first keeps the division out of integers, and a maximum of 0 or less counts
// as 1.
double size_for(int count, int stack_max) { return 0.2 + 0.1 * count / (stack_max > 0 ? stack_max : 1); }

}  // namespace

// Validity is checked before the entity is fetched, and the cast turns an entity of another kind
// into null, so callers need only one test.
ItemEntity* as_item_entity(const ObjectRef& obj) {
    if (!obj || !obj->is_valid()) return nullptr;
    return dynamic_cast<ItemEntity*>(obj->get_entity());
}

// ------------------------------------------------------------ the object

double ItemEntity::get_age() const { return age_ + (object ? object->unstepped_time() : 0.0); }

void ItemEntity::set_age(double seconds) {
    // get_age adds the unstepped time back, so it is taken off here: setting 100 with 5 seconds
    // unstepped stores 95, and get_age then returns 100.
    age_ = seconds - (object ? object->unstepped_time() : 0.0);
    // Its time to expire may have moved.
    if (object) object->wake();
}

void ItemEntity::sleep_until_needed(double ttl) {
    // With a ttl of 900 and an age of 880 it sleeps 20 seconds. An overdue item gets 0 rather than
    // a negative time, because -1 stands for no time limit.
    object->sleep(ttl > 0 ? std::max(0.0, ttl - age_) : -1.0);
}

// Changes only the dimensions, for merges where the item name and so the texture stay the same.
// The scale and the half-width of the box must use the same figure as set_item.
void ItemEntity::set_size(int count, int stack_max) {
    const double s = size_for(count, stack_max);
    ObjectProperties props = object->get_properties();
    props.visual_size = {s, s, s};
    props.collisionbox = {-s, -s, -s, s, s, s};
    object->set_properties(props);
}

void ItemEntity::set_item(const std::string& item) {
    const ItemDefs& defs = core_.host().item_defs();
    itemstring = item;
    ItemStack stack = ItemStack::parse(item, &defs);
    const int max = stack.stack_max(defs);
    // With a maximum of 99, a stack of 150 is stored as 99. The text is rebuilt from the name and
    // count alone; a stack within the limit keeps its text exactly as given.
    if (stack.count > max) {
        // The excess of an oversized stack is lost.
        stack.count = static_cast<std::uint16_t>(max);
        itemstring = stack.name + " " + std::to_string(max);
    }
    // Without an object there is no look to set, but the text above is already stored.
    if (!object) return;
    const double s = size_for(stack.count, max);
    ObjectProperties props = object->get_properties();
    props.is_visible = true;
    props.visual = "wielditem";
    props.textures = {stack.name};
    props.visual_size = {s, s, s};
    props.collisionbox = {-s, -s, -s, s, s, s};
    props.automatic_rotate = true;
    // A quarter turn each second, so a full turn takes four.
    props.extra["automatic_rotate"] = M_PI / 2;   // a slow spin, radians per second
    object->set_properties(props);
}

void ItemEntity::on_activate(const std::string& staticdata, double dtime_s) {
    // Records written by get_staticdata begin with "return", and that prefix is what tells them
    // from a plain item string.
    if (starts_with(staticdata, "return")) {
        const Value data = deserialize(staticdata);
        if (data.is_table()) {
            itemstring = data["itemstring"].as_string();
            always_collect = data["always_collect"];
            const Value& saved_age = data["age"];
            // Time spent unloaded counts towards expiry: a saved age of 300 and a dtime_s of 40
            // give 340. A record without a numeric age starts from dtime_s.
            age_ = saved_age.is_number() ? saved_age.as_number() + dtime_s : dtime_s;
        }
    } else {
        // The older form: the whole text is the item string.
        itemstring = staticdata;
    }
    object->set_armor_groups({{"immortal", 1}});
    // A small hop: with gravity at -10, a speed of 2 carries it up about 0.2 in 0.2 seconds. An
    // item saved at rest hops as well and then has to land again.
    object->set_velocity({0, 2, 0});
    object->set_acceleration({0, gravity, 0});
    // Comes last because it applies the size limit and the look to whatever was restored above.
    set_item(itemstring);
}

std::string ItemEntity::get_staticdata() {
    // This text must stay readable by on_activate, so a new saved field has to be added both here
    // and in the table below.
    if (always_collect.is_nil()) {
        // The record {age, itemstring} as serialize writes it (fields in name
        // order), without making the table: each periodic save asks every
        // item that moved since the last one.
        std::string out = "return {age = ";
        // get_age rather than age_, so that time asleep since the last step is saved too.
        append_number_literal(out, get_age());
        out += ", itemstring = ";
        out += quote_string(itemstring);
        out += '}';
        return out;
    }
    auto t = make_table();
    t->set("itemstring", itemstring);
    if (!always_collect.is_nil()) t->set("always_collect", always_collect);
    t->set("age", get_age());
    return serialize(Value(t));
}

// Clearing physical_state also marks the item as one that others may merge into. Sleeping is left
// to the caller, since an item waiting at the map's edge must keep stepping.
void ItemEntity::come_to_rest() {
    object->set_velocity({0, 0, 0});
    object->set_acceleration({0, 0, 0});
    physical_state = false;
    ObjectProperties props = object->get_properties();
    props.physical = false;
    object->set_properties(props);
}

bool ItemEntity::try_merge_with(ItemStack& own, const ObjectRef& other_object, ItemEntity& other) {
    const ItemDefs& defs = core_.host().item_defs();
    const ItemStack stack = ItemStack::parse(other.itemstring, &defs);
    // A full neighbour is refused, otherwise the two piles would only swap contents without end.
    if (own.name != stack.name || stack.free_space(defs) == 0) return false;

    const int max = stack.stack_max(defs);
    // With a maximum of 99, piles of 60 and 70 make 130: the neighbour fills to 99 and this item
    // keeps 31. Piles of 20 and 30 make 50, all of it in the neighbour.
    const int total = stack.count + own.count;
    const bool overflow = total > max;
    const int count = overflow ? total - max : total;
    // Emptied before the object is removed, so the stack is not held in two places.
    if (!overflow) itemstring.clear();

    Pos pos = other_object->get_pos();
    pos.y += static_cast<double>(count - stack.count) / max * 0.15;
    other_object->move_to(pos, false);

    if (!overflow) {
        other.itemstring = stack.name + " " + std::to_string(total);
        other.set_size(total, max);
        object->remove();
        return true;
    }
    ObjectProperties props = other_object->get_properties();
    props.visual_size = {0.4, 0.4, 0.4};
    props.collisionbox = {-0.3, -0.3, -0.3, 0.3, 0.3, 0.3};
    other_object->set_properties(props);
    other.itemstring = stack.name + " " + std::to_string(max);

    set_size(count, max);
    itemstring = own.name + " " + std::to_string(count);
    // own must follow itemstring, because on_step tries the next neighbour with the same own after
    // a partial merge.
    own.count = static_cast<std::uint16_t>(count);
    return false;
}

void ItemEntity::on_step(double dtime) {
    if (!object || !object->is_valid()) return;
    Host& host = core_.host();
    age_ += dtime;
    const double ttl = core_.item_entity ? core_.item_entity->ttl : -1;
    // Expiry comes before any map or merge work, and a ttl of 0 or less turns it off.
    if (ttl > 0 && age_ > ttl) {
        itemstring.clear();
        object->remove();
        return;
    }

    const Pos pos = object->get_pos();
    const Pos p{pos.x, pos.y - 0.5, pos.z};
    // An empty result means the node is not loaded, while a null inside it means a loaded node
    // without a definition. The two are treated differently below.
    const std::optional<const ItemDef*> below = host.get_node_def_or_nil(p.rounded());
    if (!below) {
        // Wait at the edge of the loaded map rather than fall into it.
        come_to_rest();
        return;
    }
    const ItemDef* def = *below;
    const bool slippery = def && def->group("slippery") != 0;
    // A node without a definition holds the item up. On a walkable one the vertical speed must be
    // exactly 0, so an item still dropping towards it has not landed yet.
    const bool resting_ground = !def || (def->walkable && !slippery && object->get_velocity().y == 0);

    if (resting_ground) {
        if (!physical_state) {
            sleep_until_needed(ttl);
            return;
        }
        // Just landed: look for a resting stack of the same item to join.
        ItemStack own = ItemStack::parse(itemstring, &host.item_defs());
        ObjectRef self = object;
        for (const ObjectRef& o : host.get_objects_inside_radius(p, 0.8)) {
            if (o == self) continue;
            ItemEntity* other = as_item_entity(o);
            // Items still moving are passed over; they make their own search when they land.
            if (!other || other == this || other->physical_state) continue;
            // True means this object has been removed, so nothing more may be done with it.
            if (try_merge_with(own, o, *other)) return;
        }
        come_to_rest();
        sleep_until_needed(ttl);
        return;
    }

    if (!physical_state) {
        // The ground went away: fall again.
        object->set_velocity({0, 0, 0});
        object->set_acceleration({0, gravity, 0});
        // Undoes come_to_rest: the flag, the physical property and gravity have to come back
        // together.
        physical_state = true;
        ObjectProperties props = object->get_properties();
        props.physical = true;
        object->set_properties(props);
    } else if (slippery) {
        const Pos v = object->get_velocity();
        if (std::abs(v.x) < 0.2 && std::abs(v.z) < 0.2) {
            come_to_rest();
        } else {
            // Braking matches the speed: at v.x = 2 it is -2, at 0.5 only -0.5. It is set anew on
            // each such step until both horizontal speeds are below 0.2.
            object->set_acceleration({-v.x, gravity, -v.z});
        }
    } else {
        // Falling through nodes that neither hold nor slide it: nothing is
        // to be done until the node below changes, it lands or turns at the
        // top of a hop, or it is due to expire.
        object->coast({0, -0.5, 0}, ttl > 0 ? std::max(0.0, ttl - age_) : -1.0);
    }
}

void ItemEntity::on_punch(const ObjectRef& hitter, double, const ToolCapabilities*, Pos) {
    if (!itemstring.empty()) {
        Inventory* inv = hitter ? hitter->get_inventory() : nullptr;
        // A hitter without an inventory leaves the item lying where it is.
        if (!inv) return;
        const ItemStack left = inv->add_item("main", ItemStack::parse(itemstring, &core_.host().item_defs()));
        if (!left.empty()) {
            // What did not fit stays in the world, and set_item shrinks the look to the smaller
            // count.
            set_item(left.to_string());
            return;
        }
    }
    // Clearing the text before removal means that another punch on this entity would have nothing
    // left to give.
    itemstring.clear();
    object->remove();
}

// ------------------------------------------------------------ the module

void ItemEntityModule::start() {
    ttl = -1;
    if (std::optional<std::string> text = core_.host().setting_get("item_entity_ttl")) {
        char* end = nullptr;
        const double v = std::strtod(text->c_str(), &end);
        // The whole text must be one finite number: "900" is taken, while "900s", an empty text or
        // "inf" leave the ttl at -1.
        if (end != text->c_str() && *end == '\0' && std::isfinite(v)) ttl = v;
    }

    Core* c = &core_;
    EntityDef def;
    ObjectProperties& p = def.initial_properties;
    p.hp_max = 1;
    p.physical = true;
    p.collide_with_objects = false;
    p.collisionbox = {-0.3, -0.3, -0.3, 0.3, 0.3, 0.3};
    p.visual = "wielditem";
    p.visual_size = {0.4, 0.4, 0.4};
    p.textures = {""};
    p.spritediv = {1, 1};
    p.initial_sprite_basepos = {0, 0};
    // Hidden until set_item gives it a texture and makes it visible.
    p.is_visible = false;
    // The factory keeps this pointer for later objects, so the core must outlive the registration.
    def.create = [c]() -> std::unique_ptr<Entity> { return std::make_unique<ItemEntity>(*c); };
    core_.register_entity(std::string(":") + ItemEntity::kind, std::move(def));
}

ObjectRef ItemEntityModule::spawn_item(Pos pos, const ItemStack& item) {
    return spawn_item(pos, item.to_string());
}

ObjectRef ItemEntityModule::spawn_item(Pos pos, const std::string& itemstring) {
    ObjectRef obj = core_.host().add_entity(pos, ItemEntity::kind);
    if (!obj) return nullptr;
    // Runs after the object exists, so the given text replaces whatever activation set. An object
    // with another kind of entity is returned untouched.
    if (ItemEntity* ent = as_item_entity(obj)) ent->set_item(itemstring);
    return obj;
}

}  // namespace tolvane
