/*
 * Implements an object's motion, health, combat, attachment and player state, and leaves indexing,
 * resting and removal to its ObjectManager. Setters that affect motion wake the object before
 * writing, because while it coasts the getters answer from the manager's coast record instead of
 * the fields here. A punch reaches either a player hook or the entity's callback; damage left to
 * the engine goes through set_hp, which removes an entity at zero and reports a player's death.
 * Hooks and entity callbacks run inside guarded(), so an exception in one ends up in the log.
 */
#include "engine/objects/server_object.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

#include "engine/dig_params.h"
#include "engine/objects/object_manager.h"

namespace engine::objects {

namespace {

bool finite(Pos p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

ServerObject::ServerObject(ObjectManager* manager, unsigned id, bool player)
    : manager_(manager), id_(id), player_(player) {}

ServerObject::~ServerObject() = default;

// What f changed before it threw stays changed, so callers set their defaults beforehand and go on
// from there.
template <class F>
void ServerObject::guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        log(LogLevel::error, "Object " + kind_ + " at " + pos_to_string(get_pos()) + ": " + what + " failed: " + e.what());
    } catch (...) {
        log(LogLevel::error, "Object " + kind_ + " at " + pos_to_string(get_pos()) + ": " + what + " failed");
    }
}

// Exceptions pass through to the guarded() call wrapped around this one.
template <class F>
void ServerObject::timed(CallbackSite EntityCallbackSites::*which, F&& call) {
    if (manager_) manager_->timed(*this, which, std::forward<F>(call));
    else call();
}

void ServerObject::log(LogLevel level, const std::string& line) const {
    if (manager_) manager_->environment().log(level, line);
}

// Recurses up the chain of parents, adding each offset unrotated: a parent at (0, 10, 0) and an
// offset of (0, 1, 0) give (0, 11, 0).
Pos ServerObject::get_pos() const {
    if (coasting_) return manager_->coast_of(*this).pos;   // a coasting object has no parent
    // A parent that was removed keeps its last position until it is let go.
    // (expired() reads the count; lock() would change it twice.)
    if (parent_.expired()) return pos_;
    if (auto parent = parent_.lock()) return parent->get_pos() + attach_position_;
    return pos_;
}

Pos ServerObject::get_velocity() const { return coasting_ ? manager_->coast_of(*this).velocity : velocity_; }

Pos ServerObject::get_acceleration() const {
    return coasting_ ? manager_->coast_of(*this).acceleration : acceleration_;
}

// Only an object at rest may sleep: both velocity and acceleration must be exactly zero.
bool ServerObject::sleep(double wake_after) {
    if (removed_ || player_ || !manager_ || is_attached()) return false;
    if (get_velocity() != Pos{} || get_acceleration() != Pos{}) return false;
    return manager_->put_to_sleep(*this, wake_after);
}

bool ServerObject::coast(Pos probe, double wake_after) {
    if (removed_ || player_ || !manager_ || is_attached() || !finite(probe)) return false;
    return manager_->start_coasting(*this, probe, wake_after);
}

void ServerObject::wake() {
    if ((asleep_ || coasting_) && manager_) manager_->wake(*this);
}

// With the clock at 12.5 and the last on_step at 10, an object that slept or coasted in between
// owes 2.5.
double ServerObject::unstepped_time() const {
    if (!owes_time_ || !manager_) return 0;
    return std::max(0.0, manager_->clock() - stepped_clock_);
}

void ServerObject::set_pos(Pos p) {
    if (removed_ || !finite(p)) return;
    // Must come before the write: while coasting_ is set, get_pos() ignores pos_.
    wake();
    pos_ = p;
    if (manager_) manager_->reindex(*this);
}

void ServerObject::move_to(Pos p, bool continuous) {
    // Interpolation is for clients; on the server the object is there at once.
    (void)continuous;
    set_pos(p);
}

void ServerObject::set_velocity(Pos v) {
    if (removed_ || !finite(v)) return;
    wake();
    velocity_ = v;
}

void ServerObject::set_acceleration(Pos a) {
    if (removed_ || !finite(a)) return;
    wake();
    acceleration_ = a;
}

void ServerObject::set_yaw(double yaw) {
    if (!removed_ && std::isfinite(yaw)) yaw_ = yaw;
}

// Clamps to 0..hp_max, a negative maximum counting as 0; with hp_max 10, a value of 15 becomes 10.
void ServerObject::set_hp(int hp) {
    if (removed_) return;
    hp_ = std::clamp(hp, 0, std::max(0, properties_.hp_max));
    if (hp_ > 0) {
        dead_ = false;
        return;
    }
    if (!player_) {
        remove();
        return;
    }
    // One death is reported once: further calls with 0 stop here until hp rises above 0. The flag
    // is set before the hook runs, so a hook that sets 0 again does not re-enter itself.
    if (dead_) return;
    dead_ = true;
    if (manager_ && manager_->hooks().on_player_die) {
        auto self = shared_from_this();
        guarded("on_dieplayer", [&] { manager_->hooks().on_player_die(self); });
    }
}

void ServerObject::remove() {
    // A player leaves only by disconnecting.
    if (removed_ || player_) return;
    if (manager_) manager_->mark_removed(*this);
    else removed_ = true;
}

void ServerObject::set_properties(const ObjectProperties& p) {
    if (removed_) return;
    wake();
    properties_ = p;
    ++properties_revision_;
    // Written directly, not through set_hp(), so lowering the maximum runs neither removal nor the
    // death hook.
    if (hp_ > properties_.hp_max) hp_ = std::max(0, properties_.hp_max);
}

void ServerObject::set_armor_groups(const std::map<std::string, int>& groups) {
    if (!removed_) armor_groups_ = groups;
}

void ServerObject::apply_damage(int damage) {
    if (damage > 0) set_hp(hp_ - damage);
}

void ServerObject::punch(const ObjectRef& puncher, double time_from_last_punch, const ToolCapabilities& caps,
                         std::optional<Pos> dir) {
    if (removed_) return;
    wake();
    Pos d;
    // A given direction is used as it is. Otherwise it is the unit vector from puncher to target:
    // from (0, 0, 0) to (0, 0, 4) gives (0, 0, 1). It stays zero without a puncher, for a
    // self-punch, or when both share a position.
    if (dir) {
        d = *dir;
    } else if (puncher && puncher.get() != this) {
        d = get_pos() - puncher->get_pos();
        const double len = d.length();
        d = len > 0 ? d * (1.0 / len) : Pos{};
    }
    // Computed before any callback, so armor groups changed by one count from the next punch on.
    const int damage = compute_hit_damage(armor_groups_, caps, time_from_last_punch);
    auto self = shared_from_this();   // the object may be removed by what follows

    if (player_) {
        // Stays false if the hook throws, and the engine's damage then applies.
        bool handled = false;
        if (manager_ && manager_->hooks().on_punch_player) {
            guarded("on_punchplayer", [&] {
                handled = manager_->hooks().on_punch_player(self, puncher, time_from_last_punch, caps, d, damage);
            });
        }
        if (!handled) apply_damage(damage);
        return;
    }
    // An entity that handles punches replaces the engine's damage altogether, even when its
    // callback throws.
    if (entity_ && entity_->handles_punch()) {
        guarded("on_punch", [&] {
            timed(&EntityCallbackSites::on_punch, [&] { entity_->on_punch(puncher, time_from_last_punch, &caps, d); });
        });
        return;
    }
    apply_damage(damage);
}

void ServerObject::right_click(const ObjectRef& clicker) {
    if (removed_ || !entity_) return;
    wake();
    auto self = shared_from_this();
    guarded("on_rightclick", [&] { timed(&EntityCallbackSites::on_rightclick, [&] { entity_->on_rightclick(clicker); }); });
}

// Stricter than is_attached(): a removed parent that is still held somewhere counts there but
// gives null here.
std::shared_ptr<ServerObject> ServerObject::attach_parent() const {
    auto parent = parent_.lock();
    return parent && parent->is_valid() ? parent : nullptr;
}

void ServerObject::set_attach(const ObjectRef& parent, const std::string& bone, Pos position, Pos rotation) {
    if (removed_ || !parent || !parent->is_valid() || !finite(position)) return;
    auto target = std::dynamic_pointer_cast<ServerObject>(parent);
    if (!target || target->manager_ != manager_) return;
    // Refuse loops: the new parent must not hang (indirectly) from this object.
    for (auto p = target; p; p = p->parent_.lock()) {
        // The walk starts at the target itself, so attaching an object to itself is refused too. A
        // loop would make get_pos() recurse without end.
        if (p.get() == this) {
            log(LogLevel::error, "Object " + kind_ + ": attaching to its own child refused");
            return;
        }
    }
    wake();
    parent_ = target;
    attach_bone_ = bone;
    attach_position_ = position;
    attach_rotation_ = rotation;
    ++attach_revision_;
    velocity_ = acceleration_ = Pos{};
    // Needs the new parent and offset in place. The stored result is what get_pos() falls back to
    // once the parent is gone.
    pos_ = get_pos();
    if (manager_) {
        manager_->attached_.push_back(weak_from_this());
        manager_->reindex(*this);
    }
}

void ServerObject::set_detach() {
    if (parent_.expired()) return;
    wake();
    // Taken while the parent is still set, so the object stays where it was seen instead of
    // jumping back to an older pos_.
    pos_ = get_pos();
    parent_.reset();
    ++attach_revision_;
    if (manager_ && !removed_) manager_->reindex(*this);
}

ObjectRef ServerObject::get_attach() const { return attach_parent(); }

// A unit vector: pitch 0 and yaw 0 give (0, 0, 1), yaw pi/2 gives (-1, 0, 0), and pitch pi/2
// points straight down.
Pos ServerObject::get_look_dir() const {
    if (!player_) return {};
    return {-std::sin(yaw_) * std::cos(pitch_), -std::sin(pitch_), std::cos(yaw_) * std::cos(pitch_)};
}

void ServerObject::set_look(double pitch, double yaw) {
    if (!std::isfinite(pitch) || !std::isfinite(yaw)) return;
    pitch_ = std::clamp(pitch, -std::numbers::pi / 2, std::numbers::pi / 2);
    yaw_ = yaw;
}

void ServerObject::set_breath(int breath) {
    if (!removed_ && player_) breath_ = std::clamp(breath, 0, kBreathMax);
}

// Keeps the index within the main list, so 40 becomes 31; the wielded item getters and setters
// rely on that range.
void ServerObject::set_wield_index(int index) {
    if (player_) wield_index_ = std::clamp(index, 0, kMainListSize - 1);
}

ItemStack ServerObject::get_wielded_item() const {
    if (!player_ || !inventory_) return {};
    return inventory_->get_stack("main", wield_index_);
}

bool ServerObject::set_wielded_item(const ItemStack& stack) {
    if (!player_ || removed_ || !inventory_) return false;
    return inventory_->set_stack("main", wield_index_, stack);
}

void ServerObject::set_inventory_formspec(const std::string& form) {
    if (!player_ || removed_) return;
    formspec_ = form;
    // Grows even when the text is the same, so setting an identical form still counts as a change.
    ++formspec_revision_;
}

}  // namespace engine::objects
