/*
 * Runs block modifiers around players, tracks which players hear which sounds, and stores detached
 * inventories and opened node forms; the Engine methods at the end mostly forward here. A server
 * step reloads force-loaded blocks, builds the active list, runs the modifiers on it, then updates
 * looped sounds. Sound calls turn into events that go through one delivery function into a queue
 * per player, from which they are later taken. A looped sound also keeps a record with its
 * listeners, which the step compares with player positions to send further plays and stops.
 */
#include "engine/engine_content.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"

namespace engine {

namespace {
constexpr std::size_t kSoundsKept = 256;   // per player; older messages are dropped

// One number per node position (each coordinate fits 16 bits).
std::uint64_t node_key(tolvane::Pos pos) {
    // Rounding first gives positions within one node the same key. The offset makes negatives fit
    // 16 bits: -1 becomes 0x7fff and 0 becomes 0x8000. Coordinates outside -32768 to 32767 wrap
    // and would share a key with another node.
    const tolvane::Pos p = pos.rounded();
    auto bits = [](double v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) + 32768) & 0xffff; };
    return (bits(p.z) << 32) | (bits(p.y) << 16) | bits(p.x);
}
}  // namespace

ContentServices::ContentServices(Engine& engine) : engine_(engine), abm_(engine.map(), engine.items()) {}

// ------------------------------------------------------ active block modifiers

void ContentServices::step(double dtime) {
    // Setup waits for the first step and runs once, so the range setting is read only here.
    if (!abm_ready_) {
        abm_.set_modifiers(&engine_.game().active_block_modifiers());
        abm_.set_call_timer(engine_.game().call_timer_slot());
        // The callbacks capture this, so the object must stay at the same address while the runner
        // holds them.
        abm_.set_object_counters([this](BlockPos bp) { return engine_.objects().count_in_block(bp); },
                                 [this](BlockPos bp) { return engine_.objects().count_around_block(bp); });
        abm_.set_log([this](tolvane::LogLevel level, const std::string& line) { engine_.log(level, line); });
        if (auto range = engine_.settings().get_number("active_block_range"))
            abm_.set_active_block_range(static_cast<int>(*range));
        abm_.set_seed(static_cast<std::uint64_t>(engine_.random_int(1, 0x7fffffff)));
        abm_ready_ = true;
    }
    // Force-loaded blocks come back when something unloaded them.
    for (const BlockPos& bp : abm_.forceloaded())
        if (!engine_.map().get_block(bp)) engine_.map().emerge_block(bp);
    // Comes after the reload loop, so a block that came back there can be in this step's list.
    abm_.step_blocks(dtime, active_blocks(), engine_.game_time());
    update_loops(dtime);
}

// Returns a reference to a reused member: the next call may rewrite the list, so copy it to keep
// it longer.
const std::vector<BlockPos>& ContentServices::active_blocks() {
    centres_.clear();
    for (const auto& p : engine_.get_players())
        if (p && p->is_valid()) centres_.push_back(block_containing(NodePos::from(p->get_pos())));
    // Must precede the reading of changes() below, or the comparison would miss player movement
    // from this step.
    active_set_.move_to(centres_, abm_.active_block_range());
    // Loaded ones only, each once: the players' blocks, then the force-loaded.
    // The same set, the same force-loaded blocks and the same blocks loaded
    // give the same list as last step.
    const Map& map = engine_.map();
    // Counts of events rather than sizes: one block added and another dropped leaves the map's
    // size equal, yet both counters differ and the list is rebuilt.
    const ActiveInputs inputs{active_set_.changes(), abm_.forceloaded_changes(), map.blocks_added(),
                              map.blocks_dropped()};
    if (loaded_for_ && *loaded_for_ == inputs) return loaded_active_;
    loaded_for_ = inputs;
    loaded_active_.clear();
    for (const BlockPos& bp : active_set_.blocks())
        if (map.get_block(bp)) loaded_active_.push_back(bp);
    // The contains check keeps a force-loaded block near a player from being listed, and so run,
    // twice.
    for (const BlockPos& bp : abm_.forceloaded())
        if (!active_set_.contains(bp) && map.get_block(bp)) loaded_active_.push_back(bp);
    return loaded_active_;
}

// ------------------------------------------------------------------ sounds

void ContentServices::deliver(const std::string& player, const SoundEvent& e) {
    auto& q = pending_[player];
    q.push_back(e);
    // The 257th message pushes out the oldest one, so the newest 256 remain.
    if (q.size() > kSoundsKept) q.erase(q.begin());
    // The sink is an addition to the queue, not a replacement: events stay pending until taken
    // even when a sink is set.
    if (sound_sink_) sound_sink_(player, e);
}

int ContentServices::sound_play(const tolvane::SimpleSound& sound, const tolvane::SoundParams& params) {
    if (sound.name.empty()) return -1;   // the empty name is silence
    std::optional<tolvane::Pos> where = params.pos;
    // A valid object's position overrides params.pos. With neither, there is no distance check and
    // the sound has no place in the world.
    if (params.object && params.object->is_valid()) where = params.object->get_pos();

    SoundEvent e;
    e.kind = SoundEvent::Kind::play;
    e.name = sound.name;
    e.gain = sound.gain * params.gain;
    e.pos = where;
    e.loop = params.loop;

    std::vector<std::string> listeners;
    for (const auto& p : engine_.get_players()) {
        if (!p || !p->is_valid()) continue;
        const std::string name = p->get_player_name();
        if (!params.to_player.empty() && name != params.to_player) continue;
        if (where && (p->get_pos() - *where).length() > params.max_hear_distance) continue;
        listeners.push_back(name);
    }
    // A one-shot that nobody hears is over already and uses up no handle. A loop goes on without
    // listeners, since players may come into range later.
    if (listeners.empty() && !params.loop) return -1;

    e.handle = next_handle_++;
    for (const auto& name : listeners) deliver(name, e);
    if (params.loop) {
        Loop& loop = loops_[e.handle];
        loop.name = sound.name;
        loop.gain = e.gain;
        // Keeps the given position, not the object's current one; where() falls back to it once
        // the object is gone.
        loop.pos = params.pos;
        if (params.object && params.object->is_valid()) loop.object = params.object;
        loop.max_hear_distance = params.max_hear_distance;
        loop.to_player = params.to_player;
        // Recorded so that the next update_loops doesn't send these players a second play.
        loop.listeners.insert(listeners.begin(), listeners.end());
    }
    return e.handle;
}

// Invalidates the iterator and any reference to its loop. The connection check avoids opening a
// new queue for a player who left.
void ContentServices::end_loop(std::map<int, Loop>::iterator it) {
    SoundEvent e;
    e.kind = SoundEvent::Kind::stop;
    e.handle = it->first;
    for (const auto& name : it->second.listeners)
        if (engine_.is_player_connected(name)) deliver(name, e);
    loops_.erase(it);
}

// Does nothing for an unknown handle, which includes one-shot sounds, as only loops are recorded.
void ContentServices::sound_stop(int handle) {
    auto it = loops_.find(handle);
    if (it != loops_.end()) end_loop(it);
}

// Sets the target and lets update_loops move the gain. Direction comes from the target, not the
// sign of step: from 1.0 to 0.2 with step -0.4 takes two seconds. A NaN is refused because the
// finish test would never hold for it.
void ContentServices::sound_fade(int handle, double step, double gain) {
    auto it = loops_.find(handle);
    if (it == loops_.end() || !std::isfinite(step) || !std::isfinite(gain)) return;
    Loop& loop = it->second;
    gain = std::max(0.0, gain);
    step = std::abs(step);
    // A target equal to the current gain also cancels a fade in progress, holding the level
    // reached.
    if (step == 0 || gain == loop.gain) {
        // At once: nothing to fade through.
        if (gain <= 0) {
            // The loop reference dangles after this call, hence the return before the code below
            // uses it.
            end_loop(it);
            return;
        }
        loop.gain = gain;
        loop.fading = false;
    } else {
        loop.fading = true;
        loop.fade_step = step;
        loop.fade_to = gain;
    }
    SoundEvent e;
    e.kind = SoundEvent::Kind::fade;
    e.handle = handle;
    e.step = step;
    e.gain = gain;
    for (const auto& name : loop.listeners) deliver(name, e);
}

void ContentServices::sound_move(int handle, tolvane::Pos pos) {
    auto it = loops_.find(handle);
    if (it == loops_.end() || !std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) return;
    Loop& loop = it->second;
    loop.pos = pos;
    // Without this, where() would go on preferring the object over the new position. Listeners are
    // recomputed at the next update_loops, not here.
    loop.object.reset();
    SoundEvent e;
    e.kind = SoundEvent::Kind::move;
    e.handle = handle;
    e.pos = pos;
    for (const auto& name : loop.listeners) deliver(name, e);
}

std::optional<tolvane::Pos> ContentServices::where(const Loop& loop) const {
    if (auto obj = loop.object.lock(); obj && obj->is_valid()) return obj->get_pos();
    return loop.pos;
}

// Builds the play for someone who starts hearing a running loop, with the gain and position it has
// now rather than those it started with.
SoundEvent ContentServices::play_event(int handle, const Loop& loop) const {
    SoundEvent e;
    e.kind = SoundEvent::Kind::play;
    e.handle = handle;
    e.name = loop.name;
    e.gain = loop.gain;
    e.pos = where(loop);
    e.loop = true;
    return e;
}

// Fades advance; listeners come and go with the distance to the sound.
void ContentServices::update_loops(double dtime) {
    if (loops_.empty()) return;
    const auto players = engine_.get_players();
    for (auto it = loops_.begin(); it != loops_.end();) {
        Loop& loop = it->second;
        if (loop.fading) {
            const double change = loop.fade_step * dtime;
            // Snaps to the target when the rest fits into this step, so the gain can't overshoot.
            // With step 0.4 and dtime 0.5 the change is 0.2, taking 1.0 to 0.8.
            if (std::abs(loop.fade_to - loop.gain) <= change) {
                loop.gain = loop.fade_to;
                loop.fading = false;
            } else {
                loop.gain += loop.fade_to > loop.gain ? change : -change;
            }
            // Reached only from a fade, so a loop started at gain 0 is not removed here.
            if (!loop.fading && loop.gain <= 0) {
                // Clients faded it out themselves; only the books close.
                it = loops_.erase(it);
                continue;
            }
        }
        const std::optional<tolvane::Pos> at = where(loop);
        for (const auto& p : players) {
            if (!p || !p->is_valid()) continue;
            const std::string name = p->get_player_name();
            if (!loop.to_player.empty() && name != loop.to_player) continue;
            const bool in_range = !at || (p->get_pos() - *at).length() <= loop.max_hear_distance;
            const bool hears = loop.listeners.count(name) != 0;
            if (in_range && !hears) {
                deliver(name, play_event(it->first, loop));
                // The play above carries the gain reached so far, and this fade covers the rest.
                // It must come second, since it refers to the handle that play starts.
                if (loop.fading) {
                    SoundEvent f;
                    f.kind = SoundEvent::Kind::fade;
                    f.handle = it->first;
                    f.step = loop.fade_step;
                    f.gain = loop.fade_to;
                    deliver(name, f);
                }
                loop.listeners.insert(name);
            } else if (!in_range && hears) {
                // Stops it for this player only. The loop lives on, and coming back into range
                // brings a new play with the same handle.
                SoundEvent e;
                e.kind = SoundEvent::Kind::stop;
                e.handle = it->first;
                deliver(name, e);
                loop.listeners.erase(name);
            }
        }
        ++it;
    }
}

std::vector<SoundEvent> ContentServices::take_sounds(const std::string& player) {
    auto it = pending_.find(player);
    if (it == pending_.end()) return {};
    std::vector<SoundEvent> out = std::move(it->second);
    pending_.erase(it);
    return out;
}

const std::vector<SoundEvent>& ContentServices::pending_sounds(const std::string& player) const {
    // Lets the lookup return a reference for a player without a queue, without adding an entry to
    // the map.
    static const std::vector<SoundEvent> none;
    auto it = pending_.find(player);
    return it == pending_.end() ? none : it->second;
}

// ------------------------------------------------------ detached inventories

tolvane::Inventory* ContentServices::create_detached(const std::string& name,
                                                     tolvane::DetachedInventoryCallbacks callbacks,
                                                     const std::string& player) {
    if (name.empty()) return nullptr;
    auto& slot = detached_[name];
    // A known name keeps its inventory, so contents and earlier pointers stay good; only the
    // callbacks and the player are replaced below.
    if (!slot) {
        slot = std::make_unique<DetachedInventory>();
        slot->name = name;
        slot->inventory.set_defs(&engine_.item_defs());
    }
    slot->callbacks = std::move(callbacks);
    slot->player = player;
    return &slot->inventory;
}

DetachedInventory* ContentServices::detached(const std::string& name) {
    auto it = detached_.find(name);
    return it == detached_.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------- node forms

void ContentServices::node_form_opened(const std::string& player, tolvane::Pos pos, const std::string& form) {
    auto& forms = node_forms_[player];
    // Drops the player's whole set, even when this node is already in it: the call that finds 64
    // leaves just the new form.
    if (forms.size() >= 64) forms.clear();   // a player has a few open at most; keep this bounded
    forms[node_key(pos)] = form;
}

const std::string* ContentServices::open_node_form(const std::string& player, tolvane::Pos pos) const {
    auto p = node_forms_.find(player);
    if (p == node_forms_.end()) return nullptr;
    auto f = p->second.find(node_key(pos));
    return f == p->second.end() ? nullptr : &f->second;
}

// Loops keep playing for others. Had the name stayed among the listeners, a returning player would
// count as hearing the loop and get no play.
void ContentServices::forget_player(const std::string& player) {
    pending_.erase(player);
    node_forms_.erase(player);
    for (auto& [handle, loop] : loops_) loop.listeners.erase(player);
}

// ------------------------------------------------------------ Host of Engine

int Engine::sound_play(const tolvane::SimpleSound& sound, const tolvane::SoundParams& params) {
    return content_->sound_play(sound, params);
}

void Engine::sound_stop(int handle) { content_->sound_stop(handle); }

void Engine::sound_fade(int handle, double step, double gain) { content_->sound_fade(handle, step, gain); }

void Engine::sound_move(int handle, tolvane::Pos pos) { content_->sound_move(handle, pos); }

bool Engine::sound_playing(int handle) const { return content_->sound_playing(handle); }

tolvane::Inventory* Engine::create_detached_inventory(const std::string& name,
                                                      tolvane::DetachedInventoryCallbacks callbacks,
                                                      const std::string& player) {
    return content_->create_detached(name, std::move(callbacks), player);
}

tolvane::Inventory* Engine::get_detached_inventory(const std::string& name) {
    DetachedInventory* d = content_->detached(name);
    return d ? &d->inventory : nullptr;
}

bool Engine::forceload_block(tolvane::NodePos node) {
    const BlockPos bp = block_containing(node);
    AbmRunner& runner = content_->abm_runner();
    // Checked before the limit, so repeating a request succeeds even when the quota is full.
    if (runner.is_forceloaded(bp)) return true;
    const auto limit = settings().get_number("max_forceloaded_blocks").value_or(16);
    // Compared as double because the setting may be fractional: 2.5 admits a third block and
    // refuses a fourth. With the default of 16, the 17th is refused.
    if (static_cast<double>(runner.forceloaded_count()) >= limit) return false;
    runner.set_forceloaded(bp, true);
    map().emerge_block(bp);
    return true;
}

void Engine::forceload_free_block(tolvane::NodePos node) {
    // Marks belong to blocks and aren't counted, so one call undoes earlier requests made through
    // any node of the same block.
    content_->abm_runner().set_forceloaded(block_containing(node), false);
}

}  // namespace engine
