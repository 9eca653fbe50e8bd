#pragma once
// Owns every active object: creates entities of registered kinds and player
// objects, steps them (entity on_step, then motion and collision), answers
// radius queries from a hash grid of map blocks split in eighths, and turns
// objects into stored records and back when their blocks are unloaded and
// loaded.
// Rules and choices are written down in docs/objects.md.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/map/block_pos.h"
#include "engine/objects/object_environment.h"
#include "engine/objects/server_object.h"
#include "engine/objects/stored_object.h"
#include "engine/objects/platform_names.h"

namespace engine::objects {

// One cell of the spatial index: the objects of one map block, filed by the
// eighth of the block (a cube of 8 nodes) their node lies in, so that a small
// radius query reads only the eighths it touches while block-wide questions
// (counts, saving) still take one lookup. Part i holds the eighth whose
// offset along x, y, z is bit 2, 1, 0 of i: the parts in index order are the
// eighths by x, then y, then z, the order queries give.
struct IndexCell {
    std::uint32_t size = 0;     // objects in all parts
    std::uint8_t occupied = 0;  // bit i: parts[i] is not empty (a query skips the others unread)
    std::array<std::vector<ObjectIndexEntry>, 8> parts;
    static unsigned part_of(int x, int y, int z) {   // of the node's coordinates
        return unsigned(x >> 3 & 1) << 2 | unsigned(y >> 3 & 1) << 1 | unsigned(z >> 3 & 1);
    }
    unsigned part_index(const std::vector<ObjectIndexEntry>& list) const {
        return static_cast<unsigned>(&list - parts.data());
    }
    // Keeps `occupied` after an entry was added to or taken from parts[i].
    void note(unsigned i) {
        if (parts[i].empty()) occupied = static_cast<std::uint8_t>(occupied & ~(1u << i));
        else occupied = static_cast<std::uint8_t>(occupied | 1u << i);
    }
};

// Events the engine answers with the game's hook lists.
struct ObjectHooks {
    // A player's hp fell to 0 (the engine runs registered_on_dieplayers).
    std::function<void(const ObjectRef& player)> on_player_die;
    // A player was punched, before damage (the engine runs
    // registered_on_punchplayers); true means handled: no damage is taken.
    std::function<bool(const ObjectRef& player, const ObjectRef& hitter, double time_from_last_punch,
                       const ToolCapabilities& caps, Pos dir, int damage)>
        on_punch_player;
};

class ObjectManager {
public:
    explicit ObjectManager(ObjectEnvironment& env);
    ~ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    void set_hooks(ObjectHooks hooks) { hooks_ = std::move(hooks); }
    const ObjectHooks& hooks() const { return hooks_; }
    // The slot the profiler sets; while it holds a timer every entity
    // callback is measured (never null; by default nobody measures).
    void set_call_timer(CallTimer* const* slot) { timer_ = slot ? slot : &no_call_timer; }
    ObjectEnvironment& environment() const { return env_; }

    // Creates an object of `kind` and activates its entity with (staticdata,
    // dtime_s). Null when the kind is unknown or its activation failed.
    std::shared_ptr<ServerObject> add_entity(Pos pos, const std::string& kind, const std::string& staticdata = {},
                                             double dtime_s = 0);
    // The player object of `name`, made on first call with the standard lists.
    std::shared_ptr<ServerObject> add_player(const std::string& name, Pos pos);
    // The player left: its object becomes invalid.
    void remove_player(const std::string& name);

    std::shared_ptr<ServerObject> get(unsigned id) const;   // null when gone
    std::shared_ptr<ServerObject> get_player(const std::string& name) const;
    std::vector<ObjectRef> players() const;                 // in joining order
    // The connected players' names in joining order, without copies (for a
    // fan-out to every player; do not add or remove players while walking it).
    const std::vector<std::string>& player_names() const { return player_order_; }
    // Each of player_names()'s object, at the same index.
    const std::vector<std::shared_ptr<ServerObject>>& player_objects() const { return player_objects_; }
    std::size_t active_count() const;                       // valid objects, players included

    // Valid objects whose position lies within `radius` of `p`.
    std::vector<ObjectRef> objects_inside_radius(Pos p, double radius) const;
    // The same objects as plain pointers, valid until objects are added or
    // removed: for callers that look at many objects many times a step.
    void objects_inside_radius(Pos p, double radius, std::vector<ServerObject*>& out) const;
    // Calls `visit(ServerObject&)` for the same objects in the same order,
    // without making references, until it answers false. They are found
    // before the first call, so `visit` may move, add and remove objects:
    // one removed by an earlier call is skipped, one added is not visited,
    // and none is let go of before the last call returns.
    template <class F>
    void for_each_inside_radius(Pos p, double radius, F&& visit);
    // Valid non-player objects in the block, and in it and the 26 around it.
    std::size_t count_in_block(BlockPos b) const;
    std::size_t count_around_block(BlockPos b) const;

    // One server step: every object present at its start runs on_step, then
    // moves; attached objects follow their parents; removed objects are let go.
    void step(double dtime);
    // --- resting objects (Object::sleep) ---
    // A node at (x, y, z) was written: objects sleeping within one node of
    // it wake up.
    void wake_near_node(int x, int y, int z);
    // A block was loaded or unloaded: objects sleeping within one node of it
    // wake up.
    void wake_near_block(BlockPos b);
    std::size_t asleep_count() const { return asleep_count_; }
    // Seconds of every step so far, added up.
    double clock() const { return clock_; }

    // Lets go of removed objects now (also done at the end of each step).
    void flush_removed();
    // Removes every non-player object; returns how many.
    std::size_t clear_objects();

    // --- saving ---
    // Records of the block's entity objects, leaving them active (for saves).
    // With `reuse_resting`, an object asleep since its record was last taken
    // gives that record again without asking its entity: a periodic save
    // can then tell that nothing in a block of resting objects changed but
    // the time, which the stored block's timestamp already accounts for.
    // `reused`, when given, is set to whether any record was given again.
    std::vector<StoredObject> stored_objects_in_block(BlockPos b, bool reuse_resting = false,
                                                      bool* reused = nullptr) const;
    // The same, and the objects leave the active set (the block unloads).
    std::vector<StoredObject> deactivate_block(BlockPos b);
    // Every entity object, for shutdown; they all leave the active set.
    std::vector<StoredObject> deactivate_all();
    // Brings records back after `dtime_s` seconds inactive. Returns the
    // records whose kind is not registered (now), for storage to keep.
    std::vector<StoredObject> activate_stored(const std::vector<StoredObject>& records, double dtime_s);

private:
    friend class ServerObject;

    void reindex(ServerObject& o) {
        // Still in its eighth (a flying object's usual step), told here
        // without a call: only the kept position changes.
        const double tx = o.pos_.x + 0.5, ty = o.pos_.y + 0.5, tz = o.pos_.z + 0.5;
        const double* lo = o.eighth_lo_;
        if (o.indexed_ && !o.removed_ && tx >= lo[0] && tx < lo[0] + 8 && ty >= lo[1] && ty < lo[1] + 8 &&
            tz >= lo[2] && tz < lo[2] + 8) {
            (*o.cell_list_)[o.cell_slot_].pos = o.pos_;
            return;
        }
        reindex(o, o.pos_);
    }
    void reindex(ServerObject& o, Pos pos);
    void unindex(ServerObject& o);
    void mark_removed(ServerObject& o);
    bool put_to_sleep(ServerObject& o, double wake_after);
    bool start_coasting(ServerObject& o, Pos probe, double wake_after);
    // Ends a sleep or a coast.
    void wake(ServerObject& o);
    // Ends a coast: the object's motion goes back into the object.
    void end_coast(ServerObject& o);
    // The step of a coasting object whose probe saw no change: its motion
    // from its dense record, as integrate() would move it.
    // `clear`: the nodes its move reads hold no boxes (ObjectEnvironment::nodes_clear).
    void coast_step(ServerObject& o, std::size_t i, double dtime, bool clear);
    struct Coast;
    // The nodes the next move of a coasting object reads (swept_nodes').
    static void coast_sweep(const Coast& c, double dtime, int (&range)[2][3]);
    void append(const std::shared_ptr<ServerObject>& o);
    template <class F>
    void for_each_sleeper_near(int x0, int y0, int z0, int x1, int y1, int z1, F&& f);
    void integrate(ServerObject& o, double dtime);
    // The kind of node at p (see ObjectEnvironment::node_kind).
    std::optional<std::uint32_t> node_kind_at(Pos p) const;
    StoredObject store(ServerObject& o);
    StoredObject store_for_save(ServerObject& o, bool reuse_resting, bool& reused);
    // Runs one of o's entity callbacks, measured while a timer is set
    // (otherwise one pointer test). The sites are held for the call, which
    // may remove the object.
    template <class F>
    void timed(const ServerObject& o, CallbackSite EntityCallbackSites::*which, F&& call) const {
        CallTimer* timer = *timer_;
        if (!timer) {
            call();
            return;
        }
        const std::shared_ptr<const EntityCallbackSites> sites = o.sites_;
        TimedCall measured(timer, sites ? &((*sites).*which) : nullptr);
        call();
    }
    template <class F>
    void for_each_in_block(BlockPos b, F&& f) const;
    template <class F>
    void visit_inside_radius(Pos p, double radius, F&& f) const;

    ObjectEnvironment& env_;
    ObjectHooks hooks_;
    CallTimer* const* timer_ = &no_call_timer;
    unsigned next_id_ = 1;
    std::vector<std::shared_ptr<ServerObject>> order_;   // creation order; step order
    // Beside order_, what the step does with each object: a sleeper is
    // passed over without touching it; a coasting object's probe is read
    // from here, so only its motion touches the object.
    enum StepState : std::uint8_t { kAwake = 0, kAsleep = 1, kCoasting = 2 };
    std::vector<std::uint8_t> step_state_;
    // While an object coasts, its motion lives here, not in the object
    // (its getters read it here), so its step touches one dense record.
    struct Coast {
        Pos pos, velocity, acceleration;
        Box box{};                // its collision box, and
        bool physical = false;    // whether it collides: set_properties ends a coast
        std::uint32_t kind = 0;   // of the node at the probe when it began
        Pos probe;                // from the position
        double eighth_lo[3] = {0, 0, 0};   // the index eighth it is filed under (as ServerObject's)
        ObjectEnvironment::NodeHint hint;  // the environment's, for the probe's next read
    };
    std::vector<Coast> coast_;
    const Coast& coast_of(const ServerObject& o) const { return coast_[o.order_index_]; }
    // A coasting object's index entry holds no position (NaN): queries read
    // it from coast_, so the coast step need not write the entry while the
    // object stays in its cell.
    void hide_in_index(ServerObject& o);
    Pos indexed_pos(const ObjectIndexEntry& e) const {
        return std::isnan(e.pos.x) ? coast_of(*e.object).pos : e.pos;
    }
    std::size_t asleep_count_ = 0;
    double clock_ = 0;
    std::uint64_t definitions_seen_ = 0;
    // When sleepers with a time limit wake: (clock, id, sleep serial).
    struct Alarm {
        double at;
        unsigned id;
        std::uint32_t serial;
        bool operator>(const Alarm& o) const { return at > o.at; }
    };
    std::priority_queue<Alarm, std::vector<Alarm>, std::greater<Alarm>> alarms_;
    std::unordered_map<unsigned, std::shared_ptr<ServerObject>> by_id_;
    std::unordered_map<std::string, std::shared_ptr<ServerObject>> players_;
    std::vector<std::string> player_order_;
    // Beside player_order_, each name's object: players() is asked for
    // several times a step and copies these without a lookup by name.
    std::vector<std::shared_ptr<ServerObject>> player_objects_;
    std::unordered_map<std::uint64_t, IndexCell> cells_;   // by block_key
    // In front of cells_: the radius queries of many objects in the same few
    // cells look up the same cells again and again. Direct-mapped (elements
    // of cells_ keep their address until erased). Filled by const lookups,
    // which is safe because the manager is only used from the server's step
    // thread. A slot knows a key's cell, or that it has none (queries look
    // into the empty blocks around the occupied ones as often as into
    // those); it is forgotten when a cell is made or erased under its key.
    // Block keys use 63 bits: the top bit of a slot's tag says it knows the
    // key in the other bits (16 bytes a slot). 1024 slots: bolts flying
    // through a few hundred blocks missed about one lookup in ten with 256.
    struct CellCacheSlot {
        std::uint64_t tag = 0;   // key | kKnownKey, or 0
        const IndexCell* cell = nullptr;
    };
    static constexpr std::uint64_t kKnownKey = std::uint64_t{1} << 63;
    static constexpr unsigned kCellCacheBits = 10;
    static unsigned cell_cache_slot(std::uint64_t key) {
        return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> (64 - kCellCacheBits));
    }
    mutable std::array<CellCacheSlot, std::size_t{1} << kCellCacheBits> cell_cache_{};
    // Cells taken out of cells_ when they emptied, kept (with their lists'
    // memory) for the next cells made: objects in flight leave blocks and
    // enter new ones all the time (thousands of falling items cross block
    // layers together; a few hundred bytes each).
    std::vector<std::unordered_map<std::uint64_t, IndexCell>::node_type> spare_cells_;
    static constexpr std::size_t kMaxSpareCells = 4096;
    // The objects filed under `key`; null when none. The slot's answer is
    // taken without a call; a miss asks the hash map.
    const IndexCell* find_cell(std::uint64_t key) const {
        const CellCacheSlot& slot = cell_cache_[cell_cache_slot(key)];
        return slot.tag == (key | kKnownKey) ? slot.cell : find_cell_uncached(key);
    }
    const IndexCell* find_cell_uncached(std::uint64_t key) const;
    void forget_cached_cell(std::uint64_t key) {
        CellCacheSlot& slot = cell_cache_[cell_cache_slot(key)];
        if (slot.tag == (key | kKnownKey)) slot = {};
    }
    // Buffers of for_each_inside_radius, one per nesting depth (a visit may
    // query again); each kept for its depth's next query.
    std::vector<std::unique_ptr<std::vector<ServerObject*>>> visit_buffers_;
    unsigned visit_depth_ = 0;   // while above 0, flush_removed lets go of nothing
    std::size_t removed_pending_ = 0;
    bool stepping_ = false;
    std::vector<Box> scratch_;
    std::vector<std::weak_ptr<ServerObject>> attached_;   // may hold detached ones until the next step
};

template <class F>
void ObjectManager::for_each_inside_radius(Pos p, double radius, F&& visit) {
    if (visit_buffers_.size() <= visit_depth_) visit_buffers_.push_back(std::make_unique<std::vector<ServerObject*>>());
    std::vector<ServerObject*>& found = *visit_buffers_[visit_depth_];
    objects_inside_radius(p, radius, found);
    ++visit_depth_;
    // Removed objects wait for the next flush, as they do after any removal.
    struct Leave {
        ObjectManager& m;
        ~Leave() { m.visit_buffers_[--m.visit_depth_]->clear(); }
    } leave{*this};
    for (ServerObject* o : found)
        if (!o->removed_ && !visit(*o)) break;
}

}  // namespace engine::objects
