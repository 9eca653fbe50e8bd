#include "engine/net/object_replicator.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "engine/net/client.h"
#include "engine/objects/server_object.h"
#include "protocol/codec.h"

namespace engine::net {

namespace to_client = protocol::to_client;

namespace {

// A client's view is looked at again every this many steps (in turns, so
// the work spreads over the steps); in between, objects in it are followed.
constexpr std::uint32_t kViewRefreshSteps = 4;
constexpr double kViewMargin = 4;   // nodes beyond the view range before an object leaves the view

protocol::Vec3 to_wire(tolvane::Pos p) { return {p.x, p.y, p.z}; }

to_client::ObjectProperties properties_of(const tolvane::ObjectProperties& p) {
    return {p.visual, to_wire(p.visual_size), p.textures, p.collisionbox, p.is_visible, p.mesh, p.nametag};
}

std::string remove_message(unsigned id) { return protocol::encode(to_client::ObjectRemove{id}); }

}  // namespace

ObjectReplicator::ObjectReplicator(Engine& engine, double view_range, double full_rate_range)
    : engine_(engine), view_range_(view_range), full_rate_range_(full_rate_range), lanes_(1) {}

// A power of two (the clients' turns are picked with a mask).
std::uint32_t ObjectReplicator::period_at(double distance_sq) const {
    if (full_rate_range_ <= 0) return 1;
    const double r2 = full_rate_range_ * full_rate_range_;
    if (distance_sq <= r2) return 1;
    return distance_sq <= 4 * r2 ? 2 : 4;
}

void ObjectReplicator::count(std::vector<int>& counts, std::uint32_t slot, int change) const {
    if (slot >= counts.size()) counts.resize(tracked_.size() > slot ? tracked_.size() : slot + 1, 0);
    counts[slot] += change;
}

void ObjectReplicator::set_held(Client& c, std::uint32_t slot, bool on, Lane* lane) {
    std::vector<std::uint8_t>& held = c.view.held;
    if (slot >= held.size()) {
        if (!on) return;
        held.resize(tracked_.size() > slot ? tracked_.size() : slot + 1, 0);
    }
    if ((held[slot] != 0) == on) return;
    held[slot] = on ? 1 : 0;
    if (lane) count(lane->held_by, slot, on ? 1 : -1);
    else held_by_[slot] += on ? 1 : -1;
}

std::uint32_t ObjectReplicator::track(engine::objects::ServerObject* o) {
    auto [stored, fresh] = slot_of_.try_emplace(o->id(), 0);
    if (!fresh) return *stored;
    std::uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(tracked_.size());
        tracked_.emplace_back();
    }
    *stored = slot;
    Tracked& t = tracked_[slot];
    t = Tracked{};
    t.ref = engine_.objects().get(o->id());
    t.object = o;
    t.id = o->id();
    t.pos = o->get_pos();
    if (sent_pos_.size() <= slot) {
        sent_pos_.resize(tracked_.size());
        held_by_.resize(tracked_.size(), 0);
    }
    sent_pos_[slot] = t.pos;
    held_by_[slot] = 0;
    t.yaw = o->get_yaw();
    t.properties_revision = o->properties_revision();
    t.attach_revision = o->attach_revision();
    t.in_use = true;
    return slot;
}

void ObjectReplicator::begin_step(std::uint32_t step, unsigned lanes) {
    step_ = step;
    if (lanes_.size() < lanes) lanes_.resize(lanes);
    // Each object's motion is looked at and written once per step, whoever
    // sees it.
    const std::string_view head = protocol::kObjectMovesHead, tail = protocol::kObjectMovesTail;
    moves_ = std::make_shared<std::string>();
    moves_->reserve(head.size() + tail.size() + tracked_.size() * 96);
    *moves_ += head;
    *moves_ += tail;
    std::string& out = *moves_;
    spans_.assign(tracked_.size(), MoveSpan{});
    late_spans_.assign(tracked_.size(), MoveSpan{});
    changes_ = false;
    for (std::size_t slot = 0; slot < tracked_.size(); ++slot) {
        Tracked& t = tracked_[slot];
        if (!t.in_use) continue;
        if (t.gone || !t.ref || !t.ref->is_valid()) {
            t.gone = true;
            spans_[slot].length = MoveSpan::kGone;
            continue;
        }
        // Properties and attachments change seldom: a number each tells.
        t.properties_message.reset();
        t.attach_message.reset();
        if (t.object->properties_revision() != t.properties_revision) {
            t.properties_revision = t.object->properties_revision();
            t.properties_message = ready_text(
                protocol::encode(to_client::ObjectProps{t.id, properties_of(t.object->get_properties())}));
            changes_ = true;
        }
        if (t.object->attach_revision() != t.attach_revision) {
            t.attach_revision = t.object->attach_revision();
            t.attach_message = attach_message(t);
            changes_ = true;
        }
        const tolvane::Pos p = t.object->get_pos();
        const double yaw = t.object->get_yaw();
        if ((t.pos - p).length() <= 0.01 && std::fabs(t.yaw - yaw) <= 0.01) continue;
        t.pos = p;
        sent_pos_[slot] = p;
        t.yaw = yaw;
        const auto offset = static_cast<std::uint32_t>(out.size());
        protocol::append_object_move(out, {t.id, to_wire(p), to_wire(t.object->get_velocity()), yaw});
        spans_[slot] = MoveSpan{offset, static_cast<std::uint32_t>(out.size()) - offset};
    }
    // Moves held back for some client whose turn may come this step (every
    // far object's turn falls on a step of even step + slot), for objects
    // that did not move now: written here, before any client's messages
    // take pieces of the text.
    for (std::size_t slot = 0; slot < tracked_.size(); ++slot) {
        const Tracked& t = tracked_[slot];
        if (!t.in_use || held_by_[slot] <= 0 || (step_ + slot) % 2 != 0 || spans_[slot].length != 0) continue;
        const auto offset = static_cast<std::uint32_t>(out.size());
        protocol::append_object_move(out, {t.id, to_wire(t.object->get_pos()), to_wire(t.object->get_velocity()),
                                           t.object->get_yaw()});
        late_spans_[slot] = MoveSpan{offset, static_cast<std::uint32_t>(out.size()) - offset};
    }
}

void ObjectReplicator::end_step() {
    for (Lane& lane : lanes_) {
        for (std::size_t slot = 0; slot < lane.viewers.size(); ++slot) tracked_[slot].viewers += lane.viewers[slot];
        for (std::size_t slot = 0; slot < lane.held_by.size(); ++slot) held_by_[slot] += lane.held_by[slot];
        std::fill(lane.viewers.begin(), lane.viewers.end(), 0);
        std::fill(lane.held_by.begin(), lane.held_by.end(), 0);
    }
    for (std::uint32_t slot = 0; slot < tracked_.size(); ++slot) {
        Tracked& t = tracked_[slot];
        // A gone object stays while a client not updated this step still lists it.
        if (!t.in_use || t.viewers > 0) continue;
        slot_of_.erase(t.id);
        t = Tracked{};
        free_slots_.push_back(slot);
    }
}

void ObjectReplicator::forget(Client& c) {
    for (std::uint32_t slot : c.view.slots) {
        set_held(c, slot, false, nullptr);
        --tracked_[slot].viewers;
    }
    c.view.slots.clear();
    c.view.held.clear();
    c.view.around.clear();
    c.view.refreshing = false;
}

std::shared_ptr<const SharedText> ObjectReplicator::attach_message(const Tracked& t) const {
    to_client::ObjectAttach m;
    m.id = t.id;
    if (auto parent = t.object->attach_parent()) {
        m.parent = parent->id();
        m.bone = t.object->attach_bone();
        m.position = to_wire(t.object->attach_position());
        m.rotation = to_wire(t.object->attach_rotation());
    }
    return ready_text(protocol::encode(m));
}

std::shared_ptr<const SharedText> ObjectReplicator::add_message(std::uint32_t slot) {
    Tracked& t = tracked_[slot];
    std::lock_guard<std::mutex> lock(add_locks_[slot % add_locks_.size()]);
    // Everyone who starts seeing an object in a step is sent the same text.
    if (t.add_step != step_ || !t.add_message) {
        engine::objects::ServerObject* o = t.object;
        t.add_step = step_;
        // The properties change seldom, the position often: their part of
        // the text is written again only when one of them changed.
        const tolvane::ObjectProperties& p = o->get_properties();
        const tolvane::ObjectProperties& shown = t.shown_properties;
        if (t.properties_text.empty() || p.visual != shown.visual || !(p.visual_size == shown.visual_size) ||
            p.textures != shown.textures || p.collisionbox != shown.collisionbox ||
            p.is_visible != shown.is_visible || p.mesh != shown.mesh || p.nametag != shown.nametag) {
            t.shown_properties = p;
            t.properties_text = protocol::encode_object_properties(properties_of(p));
        }
        to_client::ObjectAdd m;
        m.id = t.id;
        m.kind = o->is_player() ? std::string("player") : o->kind();
        m.name = o->get_player_name();
        m.pos = to_wire(t.pos);
        m.yaw = t.yaw;
        t.add_message = ready_text(protocol::encode_object_add(m, t.properties_text));
    }
    return t.add_message;
}

void ObjectReplicator::prepare(Client& c) {
    // Now and then (and at first) the client's surroundings are looked at
    // again: objects that came near are added, those that went away removed.
    if (!c.view.fresh && (step_ + c.peer) % kViewRefreshSteps != 0) return;
    c.view.fresh = false;
    // An object comes into view within the range and leaves it a little
    // beyond (send() tells which), so one at the edge is not added and
    // removed over and over.
    auto& around = c.view.around;
    around.clear();
    engine_.objects().objects_inside_radius(c.player->get_pos(), view_range_ + kViewMargin, around_scratch_);
    for (engine::objects::ServerObject* o : around_scratch_) {
        if (!o->is_valid() || o == c.player.get()) continue;
        around.emplace_back(track(o), o);
    }
    c.view.refreshing = true;
}

void ObjectReplicator::refresh_view(Client& c, Lane& lane) {
    std::vector<std::uint32_t>& view = c.view.slots;
    std::vector<std::pair<std::uint32_t, bool>>& now = lane.now;   // slot, within the range
    now.clear();
    // In slot order through a bitmap of the slots: no sort of the objects
    // around, who are many when players crowd together.
    const std::size_t words = (tracked_.size() + 63) / 64;
    std::vector<std::uint64_t>& near_bits = lane.near_bits;
    std::vector<std::uint64_t>& in_range_bits = lane.in_range_bits;
    if (near_bits.size() < words) {
        near_bits.resize(words, 0);
        in_range_bits.resize(words, 0);
    }
    const tolvane::Pos here = c.player->get_pos();
    for (const auto& [slot, object] : c.view.around) {
        near_bits[slot >> 6] |= std::uint64_t{1} << (slot & 63);
        if ((object->get_pos() - here).length() <= view_range_)
            in_range_bits[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    }
    c.view.around.clear();
    for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = near_bits[w]; bits; bits &= bits - 1) {
            const auto slot = static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
            now.emplace_back(slot, (in_range_bits[w] >> (slot & 63) & 1) != 0);
        }
        near_bits[w] = 0;
        in_range_bits[w] = 0;
    }
    std::vector<std::uint32_t>& next = lane.next;
    next.clear();
    std::size_t i = 0, k = 0;
    while (i < view.size() || k < now.size()) {
        if (k == now.size() || (i < view.size() && view[i] < now[k].first)) {
            c.send(remove_message(tracked_[view[i]].id));
            count(lane.viewers, view[i], -1);
            set_held(c, view[i], false, &lane);
            ++i;
        } else if (i == view.size() || now[k].first < view[i]) {
            if (now[k].second) {
                const std::uint32_t slot = now[k].first;
                const Tracked& t = tracked_[slot];
                count(lane.viewers, slot, 1);
                c.send(add_message(slot));
                set_held(c, slot, false, &lane);   // the add tells where it is
                // Unless it changes this step (then the change is sent below).
                if (t.object->is_attached() && !t.attach_message) c.send(attach_message(t));
                next.push_back(slot);
            }
            ++k;
        } else {
            next.push_back(view[i]);
            ++i;
            ++k;
        }
    }
    view.swap(next);
}

void ObjectReplicator::send(Client& c, unsigned lane_index) {
    Lane& lane = lanes_[lane_index];
    if (c.view.refreshing) {
        c.view.refreshing = false;
        refresh_view(c, lane);
    }
    // Every step: the moves of the objects in view, and those that are gone.
    std::vector<std::uint32_t>& view = c.view.slots;
    const std::string_view head = protocol::kObjectMovesHead, tail = protocol::kObjectMovesTail;
    Outgoing moves;
    std::size_t kept = 0;
    const tolvane::Pos here = c.player->get_pos();
    const bool over_budget = c.budget.over();
    std::vector<std::uint8_t>& held = c.view.held;
    for (std::uint32_t slot : view) {
        // Slots tracked since the moves were found neither moved nor went.
        const MoveSpan span = slot < spans_.size() ? spans_[slot] : MoveSpan{};
        const bool was_held = slot < held.size() && held[slot];
        if (span.length == MoveSpan::kGone) {
            c.send(remove_message(tracked_[slot].id));
            count(lane.viewers, slot, -1);
            set_held(c, slot, false, &lane);
            continue;
        }
        view[kept++] = slot;
        const Tracked& t = tracked_[slot];
        if (changes_ && (t.properties_message || t.attach_message)) {
            if (t.properties_message) c.send(t.properties_message);
            if (t.attach_message) c.send(t.attach_message);
        }
        if (span.length == 0 && !was_held) continue;
        // A far object's turn comes every few steps (spread by slot); a
        // client over its byte budget waits for far moves altogether. The
        // positions come from an array of their own, not the slots' records:
        // every client reads those of everything it sees, every step.
        const tolvane::Pos d = sent_pos_[slot] - here;
        const std::uint32_t period = period_at(d.x * d.x + d.y * d.y + d.z * d.z);
        if (period > 1 && (over_budget || ((step_ + slot) & (period - 1)) != 0)) {
            if (span.length != 0 && !was_held) set_held(c, slot, true, &lane);
            continue;
        }
        const MoveSpan use = span.length != 0 ? span : slot < late_spans_.size() ? late_spans_[slot] : MoveSpan{};
        if (use.length == 0) continue;   // cannot happen: a held move's turn has its text
        set_held(c, slot, false, &lane);
        const std::uint32_t offset = use.offset, length = use.length;
        if (moves.slices.empty()) {
            moves.slices.reserve(8);
            moves.slices.emplace_back(0, static_cast<std::uint32_t>(head.size()));
            moves.slices.emplace_back(offset + 1, length - 1);   // the first has no comma
        } else if (auto& last = moves.slices.back(); last.first + last.second == offset) {
            // Slots in a row that all moved lie in a row in `moves_` too: one slice.
            last.second += length;
        } else {
            moves.slices.emplace_back(offset, length);
        }
    }
    view.resize(kept);
    if (!moves.slices.empty()) {
        moves.slices.emplace_back(static_cast<std::uint32_t>(head.size()), static_cast<std::uint32_t>(tail.size()));
        moves.source = moves_;
        c.outbox.push_back(std::move(moves));
    }
}

}  // namespace engine::net
