#include "engine/objects/object_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/objects/collision.h"

namespace engine::objects {

namespace {

template <class F>
bool run_guarded(ObjectEnvironment& env, const std::string& kind, const char* what, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        env.log(LogLevel::error, "Object " + kind + ": " + what + " failed: " + e.what());
    } catch (...) {
        env.log(LogLevel::error, "Object " + kind + ": " + what + " failed");
    }
    return false;
}

// How many objects ahead the step asks for memory.
constexpr std::size_t kPrefetchAhead = 8;

double dist2(Pos a, Pos b) {
    const Pos d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The node holding coordinate v, clamped as block_coord clamps it, so that
// node_coord(v) >> 4 == block_coord(v) and node_coord(v) >> 3 is its eighth.
int node_coord(double v) {
    // Clamping before rounding down gives the same (the bounds are whole),
    // and inside them truncation corrected by one is a cheap floor.
    double t = v + 0.5;
    if (!(t >= -1e8)) t = -1e8;
    if (t > 1e8) t = 1e8;
    const int i = static_cast<int>(t);
    return i - (t < i);
}

}  // namespace

// The nodes move_box reads for a coasting object's next move (as
// swept_nodes gives them), worked out inline: it runs for every falling
// object in every step. node_coord rounds as node_floor does wherever the
// map is (beyond it the probe finds no block and the coast ends).
void ObjectManager::coast_sweep(const Coast& c, double dtime, int (&range)[2][3]) {
    constexpr double kEps = 1e-6;
    const Pos v = c.velocity + c.acceleration * dtime;
    const double d[3] = {std::clamp(v.x * dtime, -kMaxStepDistance, kMaxStepDistance),
                         std::clamp(v.y * dtime, -kMaxStepDistance, kMaxStepDistance),
                         std::clamp(v.z * dtime, -kMaxStepDistance, kMaxStepDistance)};
    const double p[3] = {c.pos.x, c.pos.y, c.pos.z};
    for (int a = 0; a < 3; ++a) {
        range[0][a] = node_coord(p[a] + c.box[a] + std::min(d[a], 0.0) - kEps);
        range[1][a] = node_coord(p[a] + c.box[a + 3] + std::max(d[a], 0.0) + kEps);
    }
    --range[0][1];   // the layer below, whose boxes may rise into the sweep
}

ObjectManager::ObjectManager(ObjectEnvironment& env) : env_(env) {}

ObjectManager::~ObjectManager() {
    // Entities hold references to their objects; break those cycles, and make
    // references that outlive us answer as removed objects.
    for (auto& o : order_) {
        end_coast(*o);
        o->removed_ = true;
        o->manager_ = nullptr;
        o->parent_.reset();
    }
    for (auto& o : order_) o->entity_.reset();
}

// ------------------------------------------------------------------ creation

std::shared_ptr<ServerObject> ObjectManager::add_entity(Pos pos, const std::string& kind,
                                                        const std::string& staticdata, double dtime_s) {
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) return nullptr;
    const EntityDef* def = env_.entity_def(kind);
    if (!def || !def->create) {
        env_.log(LogLevel::error, "Cannot add object of unknown kind " + kind + " at " + pos_to_string(pos));
        return nullptr;
    }
    std::unique_ptr<Entity> entity;
    if (!run_guarded(env_, kind, "create", [&] { entity = def->create(); }) || !entity) return nullptr;

    auto obj = std::make_shared<ServerObject>(this, next_id_++, false);
    obj->kind_ = kind;
    obj->properties_ = def->initial_properties;
    obj->hp_ = std::max(0, obj->properties_.hp_max);
    obj->pos_ = pos;
    entity->object = obj;
    entity->name = kind;
    obj->entity_ = std::move(entity);
    obj->sites_ = def->callback_sites;
    append(obj);
    by_id_[obj->id_] = obj;
    reindex(*obj);

    const bool ok = run_guarded(env_, kind, "on_activate", [&] {
        timed(*obj, &EntityCallbackSites::on_activate,
              [&] { obj->entity_->on_activate(staticdata, std::max(0.0, dtime_s)); });
    });
    if (!ok) {
        obj->remove();
        return nullptr;
    }
    return obj->removed_ ? nullptr : obj;
}

std::shared_ptr<ServerObject> ObjectManager::add_player(const std::string& name, Pos pos) {
    if (auto it = players_.find(name); it != players_.end()) return it->second;
    auto obj = std::make_shared<ServerObject>(this, next_id_++, true);
    obj->name_ = name;
    obj->properties_.hp_max = ServerObject::kPlayerHpMax;
    obj->properties_.physical = false;
    obj->properties_.collisionbox = {-0.3, 0.0, -0.3, 0.3, 1.77, 0.3};
    obj->properties_.visual = "upright_sprite";
    obj->properties_.makes_footstep_sound = true;
    obj->hp_ = ServerObject::kPlayerHpMax;
    obj->pos_ = std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z) ? pos : Pos{};
    obj->inventory_ = std::make_unique<Inventory>(env_.item_defs());
    obj->inventory_->set_size("main", ServerObject::kMainListSize);
    obj->inventory_->set_size("craft", 9);
    obj->inventory_->set_width("craft", 3);
    obj->inventory_->set_size("craftpreview", 1);
    obj->inventory_->set_size("craftresult", 1);
    append(obj);
    by_id_[obj->id_] = obj;
    players_[name] = obj;
    player_order_.push_back(name);
    player_objects_.push_back(obj);
    reindex(*obj);
    return obj;
}

void ObjectManager::remove_player(const std::string& name) {
    auto it = players_.find(name);
    if (it == players_.end()) return;
    auto obj = it->second;
    players_.erase(it);
    const auto at = std::find(player_order_.begin(), player_order_.end(), name);
    player_objects_.erase(player_objects_.begin() + (at - player_order_.begin()));
    player_order_.erase(at);
    mark_removed(*obj);
}

void ObjectManager::append(const std::shared_ptr<ServerObject>& o) {
    o->order_index_ = order_.size();
    o->stepped_clock_ = clock_;
    order_.push_back(o);
    step_state_.push_back(kAwake);
    coast_.emplace_back();
}

// ------------------------------------------------------------------ lookups

std::shared_ptr<ServerObject> ObjectManager::get(unsigned id) const {
    auto it = by_id_.find(id);
    return it == by_id_.end() || it->second->removed_ ? nullptr : it->second;
}

std::shared_ptr<ServerObject> ObjectManager::get_player(const std::string& name) const {
    auto it = players_.find(name);
    return it == players_.end() ? nullptr : it->second;
}

std::vector<ObjectRef> ObjectManager::players() const { return {player_objects_.begin(), player_objects_.end()}; }

std::size_t ObjectManager::active_count() const { return order_.size() - removed_pending_; }

template <class F>
void ObjectManager::visit_inside_radius(Pos p, double radius, F&& f) const {
    if (!(radius >= 0) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    const double r2 = radius * radius;
    auto scan = [&](const std::vector<ObjectIndexEntry>& list) {
        for (const auto& e : list)
            if (dist2(indexed_pos(e), p) <= r2) f(*e.object);
    };
    // The nodes of the cube around the sphere, then its blocks.
    const int lo[3] = {node_coord(p.x - radius), node_coord(p.y - radius), node_coord(p.z - radius)};
    const int hi[3] = {node_coord(p.x + radius), node_coord(p.y + radius), node_coord(p.z + radius)};
    const BlockPos blo{lo[0] >> 4, lo[1] >> 4, lo[2] >> 4}, bhi{hi[0] >> 4, hi[1] >> 4, hi[2] >> 4};
    // A radius this small spans at most 2 blocks per axis; only larger ones
    // may be cheaper as a walk of the occupied cells.
    if (radius > 4 && (double(bhi.x) - blo.x + 1) * (double(bhi.y) - blo.y + 1) * (double(bhi.z) - blo.z + 1) >
                          static_cast<double>(cells_.size())) {
        // A huge radius: walking the occupied cells is cheaper than the box.
        for (const auto& [key, cell] : cells_)
            for (const auto& list : cell.parts) scan(list);
        return;
    }
    // Each block the cube touches, then the eighths of it the cube touches
    // and that hold objects, as a set of parts: per axis, which of the
    // block's two halves the cube reaches (bit 0 the lower, bit 1 the upper)
    // selects the parts with that offset (x is bit 2 of a part's index, y
    // bit 1, z bit 0). The parts in index order are then the documented order.
    static constexpr std::uint8_t kByX[4] = {0, 0x0F, 0xF0, 0xFF}, kByY[4] = {0, 0x33, 0xCC, 0xFF},
                                  kByZ[4] = {0, 0x55, 0xAA, 0xFF};
    const int elo[3] = {lo[0] >> 3, lo[1] >> 3, lo[2] >> 3}, ehi[3] = {hi[0] >> 3, hi[1] >> 3, hi[2] >> 3};
    // Inside the blocks of the range an axis always reaches at least one half.
    auto halves = [](int b, int e0, int e1) { return unsigned(e0 <= 2 * b) | unsigned(e1 > 2 * b) << 1; };
    for (int bx = blo.x; bx <= bhi.x; ++bx) {
        const unsigned sx = kByX[halves(bx, elo[0], ehi[0])];
        for (int by = blo.y; by <= bhi.y; ++by) {
            const unsigned sxy = sx & kByY[halves(by, elo[1], ehi[1])];
            for (int bz = blo.z; bz <= bhi.z; ++bz) {
                const IndexCell* cell = find_cell(block_key({bx, by, bz}));
                if (!cell) continue;
                for (unsigned parts = sxy & kByZ[halves(bz, elo[2], ehi[2])] & cell->occupied; parts != 0;
                     parts &= parts - 1)
                    scan(cell->parts[static_cast<unsigned>(__builtin_ctz(parts))]);
            }
        }
    }
}

const IndexCell* ObjectManager::find_cell_uncached(std::uint64_t key) const {
    CellCacheSlot& slot = cell_cache_[cell_cache_slot(key)];
    auto it = cells_.find(key);
    slot = {key | kKnownKey, it == cells_.end() ? nullptr : &it->second};
    return slot.cell;
}

std::vector<ObjectRef> ObjectManager::objects_inside_radius(Pos p, double radius) const {
    std::vector<ObjectRef> out;
    visit_inside_radius(p, radius, [&](ServerObject& o) { out.push_back(o.shared_from_this()); });
    return out;
}

void ObjectManager::objects_inside_radius(Pos p, double radius, std::vector<ServerObject*>& out) const {
    out.clear();
    visit_inside_radius(p, radius, [&](ServerObject& o) { out.push_back(&o); });
}

template <class F>
void ObjectManager::for_each_in_block(BlockPos b, F&& f) const {
    const IndexCell* cell = find_cell(block_key(b));
    if (!cell) return;
    for (const auto& list : cell->parts)
        for (const auto& e : list) {
            // Keys of far-apart blocks can share a cell; check the block itself.
            if (!e.object->player_ && block_of(indexed_pos(e)) == b) f(*e.object);
        }
}

std::size_t ObjectManager::count_in_block(BlockPos b) const {
    std::size_t n = 0;
    for_each_in_block(b, [&](ServerObject&) { ++n; });
    return n;
}

std::size_t ObjectManager::count_around_block(BlockPos b) const {
    std::size_t n = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) n += count_in_block({b.x + dx, b.y + dy, b.z + dz});
    return n;
}

// ------------------------------------------------------------------ index

void ObjectManager::reindex(ServerObject& o, Pos pos) {
    if (o.removed_) return;
    const Pos& p = pos;
    if (o.indexed_) {
        // Still in its eighth (the usual move): only the kept position changes.
        const double tx = p.x + 0.5, ty = p.y + 0.5, tz = p.z + 0.5;
        const double* lo = o.eighth_lo_;
        if (tx >= lo[0] && tx < lo[0] + 8 && ty >= lo[1] && ty < lo[1] + 8 && tz >= lo[2] && tz < lo[2] + 8) {
            (*o.cell_list_)[o.cell_slot_].pos = p;
            return;
        }
    }
    const int n[3] = {node_coord(p.x), node_coord(p.y), node_coord(p.z)};
    const std::uint64_t key = block_key({n[0] >> 4, n[1] >> 4, n[2] >> 4});
    const unsigned part = IndexCell::part_of(n[0], n[1], n[2]);
    for (int a = 0; a < 3; ++a) o.eighth_lo_[a] = double(n[a] & ~7);
    if (o.indexed_ && o.cell_ == key) {
        auto& to = o.index_cell_->parts[part];
        if (&to == o.cell_list_) {
            (*o.cell_list_)[o.cell_slot_].pos = p;   // beyond the clamped edge of the map: same eighth
            return;
        }
        // Into another eighth of the same block: no lookup, the cell stays.
        auto& from = *o.cell_list_;
        from[o.cell_slot_] = from.back();
        from[o.cell_slot_].object->cell_slot_ = o.cell_slot_;
        from.pop_back();
        o.index_cell_->note(o.index_cell_->part_index(from));
        o.cell_slot_ = to.size();
        to.push_back({p, &o});
        o.index_cell_->note(part);
        o.cell_list_ = &to;
        return;
    }
    unindex(o);
    // Elements of an unordered_map keep their address until erased.
    auto it = cells_.find(key);
    if (it == cells_.end()) {
        forget_cached_cell(key);   // it may know the key as empty
        if (spare_cells_.empty()) {
            it = cells_.try_emplace(key).first;
        } else {
            auto node = std::move(spare_cells_.back());
            spare_cells_.pop_back();
            node.key() = key;
            it = cells_.insert(std::move(node)).position;
        }
    }
    IndexCell& cell = it->second;
    auto& list = cell.parts[part];
    o.cell_slot_ = list.size();
    list.push_back({p, &o});
    cell.note(part);
    ++cell.size;
    o.index_cell_ = &cell;
    o.cell_list_ = &list;
    o.cell_ = key;
    o.indexed_ = true;
}

void ObjectManager::unindex(ServerObject& o) {
    if (!o.indexed_) return;
    auto& list = *o.cell_list_;
    list[o.cell_slot_] = list.back();
    list[o.cell_slot_].object->cell_slot_ = o.cell_slot_;
    list.pop_back();
    o.index_cell_->note(o.index_cell_->part_index(list));
    if (--o.index_cell_->size == 0) {
        forget_cached_cell(o.cell_);
        if (spare_cells_.size() < kMaxSpareCells) spare_cells_.push_back(cells_.extract(o.cell_));
        else cells_.erase(o.cell_);
    }
    o.index_cell_ = nullptr;
    o.cell_list_ = nullptr;
    o.indexed_ = false;
}

void ObjectManager::mark_removed(ServerObject& o) {
    if (o.removed_) return;
    end_coast(o);   // its getters keep answering its last state
    unindex(o);     // gone from queries at once
    if (o.asleep_) {
        o.asleep_ = false;
        --asleep_count_;
    }
    o.removed_ = true;
    ++removed_pending_;
}

// ------------------------------------------------------------------ resting

namespace {

// Sleepers' boxes reach at most this far from their position, so a node
// change needs to look only at the blocks this close to it.
constexpr double kMaxSleepingBoxReach = 4;
// The watched nodes reach one node beyond the box (which takes in the layer
// below the box that the collision sweep reads), and a position lies at most
// half a node from its node.
constexpr int kWatchReach = static_cast<int>(kMaxSleepingBoxReach) + 2;

int node_of(double v) { return static_cast<int>(std::floor(v + 0.5)); }

}  // namespace

bool ObjectManager::put_to_sleep(ServerObject& o, double wake_after) {
    if (o.removed_ || o.player_) return false;
    end_coast(o);
    const Box& box = o.properties_.collisionbox;
    for (double c : box)
        if (!(std::abs(c) <= kMaxSleepingBoxReach)) return false;
    const double lo[3] = {o.pos_.x + box[0], o.pos_.y + box[1], o.pos_.z + box[2]};
    const double hi[3] = {o.pos_.x + box[3], o.pos_.y + box[4], o.pos_.z + box[5]};
    // A little over one node, so the nodes a collision sweep reads just
    // below and around the box are always among them.
    constexpr double margin = 1 + 1e-3;
    for (int a = 0; a < 3; ++a) {
        o.watch_lo_[a] = node_of(lo[a] - margin);
        o.watch_hi_[a] = node_of(hi[a] + margin);
    }
    if (!o.asleep_) {
        o.asleep_ = true;
        ++asleep_count_;
    }
    step_state_[o.order_index_] = kAsleep;
    o.owes_time_ = true;
    ++o.sleep_serial_;
    if (wake_after >= 0 && std::isfinite(wake_after)) alarms_.push({clock_ + wake_after, o.id_, o.sleep_serial_});
    return true;
}

std::optional<std::uint32_t> ObjectManager::node_kind_at(Pos p) const {
    return env_.node_kind(node_of(p.x), node_of(p.y), node_of(p.z));
}

bool ObjectManager::start_coasting(ServerObject& o, Pos probe, double wake_after) {
    if (o.removed_ || o.player_) return false;
    end_coast(o);
    const std::optional<std::uint32_t> kind = node_kind_at(o.pos_ + probe);
    if (!kind) {
        wake(o);
        return false;
    }
    if (o.asleep_) {
        o.asleep_ = false;
        --asleep_count_;
    }
    o.coasting_ = true;
    step_state_[o.order_index_] = kCoasting;
    coast_[o.order_index_] = {o.pos_,  o.velocity_, o.acceleration_, o.properties_.collisionbox,
                              o.properties_.physical, *kind, probe, {0, 0, 0}, {}};
    hide_in_index(o);
    o.owes_time_ = true;
    ++o.sleep_serial_;
    if (wake_after >= 0 && std::isfinite(wake_after)) alarms_.push({clock_ + wake_after, o.id_, o.sleep_serial_});
    return true;
}

void ObjectManager::hide_in_index(ServerObject& o) {
    Coast& c = coast_[o.order_index_];
    for (int a = 0; a < 3; ++a) c.eighth_lo[a] = o.eighth_lo_[a];
    if (o.indexed_) (*o.cell_list_)[o.cell_slot_].pos = {NAN, NAN, NAN};
}

void ObjectManager::end_coast(ServerObject& o) {
    if (!o.coasting_) return;
    const Coast& c = coast_[o.order_index_];
    o.pos_ = c.pos;
    o.velocity_ = c.velocity;
    o.acceleration_ = c.acceleration;
    o.coasting_ = false;
    step_state_[o.order_index_] = kAwake;
    reindex(o);   // the entry holds its position again
}

void ObjectManager::wake(ServerObject& o) {
    end_coast(o);
    if (!o.asleep_) return;
    o.asleep_ = false;
    step_state_[o.order_index_] = kAwake;
    --asleep_count_;
}

template <class F>
void ObjectManager::for_each_sleeper_near(int x0, int y0, int z0, int x1, int y1, int z1, F&& f) {
    // Sleepers are filed under the block of their position.
    const int bx0 = (x0 - kWatchReach) >> 4, bx1 = (x1 + kWatchReach) >> 4;
    const int by0 = (y0 - kWatchReach) >> 4, by1 = (y1 + kWatchReach) >> 4;
    const int bz0 = (z0 - kWatchReach) >> 4, bz1 = (z1 + kWatchReach) >> 4;
    // Waking does not touch the index, so it can happen during the walk.
    for (int bx = bx0; bx <= bx1; ++bx)
        for (int by = by0; by <= by1; ++by)
            for (int bz = bz0; bz <= bz1; ++bz) {
                const IndexCell* cell = find_cell(block_key({bx, by, bz}));
                if (!cell) continue;
                for (const auto& list : cell->parts)
                    for (const auto& e : list) {
                        ServerObject* o = e.object;
                        if (!o->asleep_) continue;
                        if (o->watch_hi_[0] < x0 || o->watch_lo_[0] > x1 || o->watch_hi_[1] < y0 ||
                            o->watch_lo_[1] > y1 || o->watch_hi_[2] < z0 || o->watch_lo_[2] > z1)
                            continue;
                        f(*o);
                    }
            }
}

void ObjectManager::wake_near_node(int x, int y, int z) {
    if (asleep_count_ == 0) return;
    for_each_sleeper_near(x, y, z, x, y, z, [&](ServerObject& o) { wake(o); });
}

void ObjectManager::wake_near_block(BlockPos b) {
    if (asleep_count_ == 0) return;
    const int x0 = b.x * kBlockSize, y0 = b.y * kBlockSize, z0 = b.z * kBlockSize;
    for_each_sleeper_near(x0, y0, z0, x0 + kBlockSize - 1, y0 + kBlockSize - 1, z0 + kBlockSize - 1,
                          [&](ServerObject& o) { wake(o); });
}

// ------------------------------------------------------------------ stepping

void ObjectManager::integrate(ServerObject& o, double dtime) {
    o.velocity_ = o.velocity_ + o.acceleration_ * dtime;
    const Pos before = o.pos_;
    bool stopped = false;
    if (o.properties_.physical) {
        const MoveResult r = move_box(env_, o.pos_, o.velocity_, o.properties_.collisionbox, dtime, scratch_);
        o.pos_ = r.pos;
        o.velocity_ = r.velocity;
        stopped = r.collided[0] || r.collided[1] || r.collided[2];
    } else {
        o.pos_ = o.pos_ + o.velocity_ * dtime;
    }
    if (o.pos_ != before) reindex(o);
    // A coast begun in this step's on_step may end with the move.
    if (o.coasting_) {
        Coast& c = coast_[o.order_index_];
        c.pos = o.pos_;
        c.velocity = o.velocity_;
        if (stopped || o.velocity_.y == 0) end_coast(o);
        else hide_in_index(o);
    }
}

void ObjectManager::coast_step(ServerObject& o, std::size_t i, double dtime, bool clear) {
    Pos velocity = coast_[i].velocity + coast_[i].acceleration * dtime;
    const Pos before = coast_[i].pos;
    Pos pos = before;
    bool stopped = false;
    if (coast_[i].physical) {
        // Through whole blocks of nodes without boxes (falling through air)
        // the sweep would find nothing to stop it. (A block loaded by the
        // sweep may bring objects, which grow coast_: nothing of it is held
        // across the call.)
        const Box box = coast_[i].box;
        const MoveResult r = clear ? move_unobstructed(pos, velocity, dtime)
                                   : move_box(env_, pos, velocity, box, dtime, scratch_);
        pos = r.pos;
        velocity = r.velocity;
        stopped = r.collided[0] || r.collided[1] || r.collided[2];
    } else {
        pos = pos + velocity * dtime;
    }
    if (step_state_[i] != kCoasting) {
        // Woken by what that block brought: the move goes to the object, as
        // integrate() would have put it.
        o.pos_ = pos;
        o.velocity_ = velocity;
        if (pos != before) reindex(o);
        return;
    }
    Coast& c = coast_[i];
    c.pos = pos;
    c.velocity = velocity;
    if (c.pos != before) {
        // Into another eighth of the index: filed anew (the queries read
        // only the eighths a radius touches).
        const double tx = c.pos.x + 0.5, ty = c.pos.y + 0.5, tz = c.pos.z + 0.5;
        const double* lo = c.eighth_lo;
        if (!(tx >= lo[0] && tx < lo[0] + 8 && ty >= lo[1] && ty < lo[1] + 8 && tz >= lo[2] && tz < lo[2] + 8)) {
            reindex(o, c.pos);
            hide_in_index(o);
        }
    }
    // A coast ends with a move that changes what the object's on_step sees
    // beyond its probe: it hit something, or it stands still vertically.
    if (stopped || c.velocity.y == 0) end_coast(o);
}

void ObjectManager::step(double dtime) {
    if (!(dtime > 0) || !std::isfinite(dtime)) return;
    stepping_ = true;
    clock_ += dtime;
    // Changed definitions may change what a sleeper would do.
    if (const std::uint64_t defs = env_.definitions_generation(); defs != definitions_seen_) {
        definitions_seen_ = defs;
        for (auto& o : order_) wake(*o);   // sleepers and coasting objects
    }
    // Sleepers keep the map around them in use, once a second (the map
    // counts its use in whole seconds).
    // One call per index cell, for the nodes all its sleepers watch.
    if (asleep_count_ != 0 && std::floor(clock_) != std::floor(clock_ - dtime)) {
        for (const auto& [key, cell] : cells_) {
            int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            bool any = false;
            for (const auto& list : cell.parts)
                for (const ObjectIndexEntry& e : list) {
                    const ServerObject& o = *e.object;
                    if (!o.asleep_) continue;
                    for (int a = 0; a < 3; ++a) {
                        lo[a] = any ? std::min(lo[a], o.watch_lo_[a]) : o.watch_lo_[a];
                        hi[a] = any ? std::max(hi[a], o.watch_hi_[a]) : o.watch_hi_[a];
                    }
                    any = true;
                }
            if (!any) continue;
            if (hi[0] - lo[0] < 3 * kBlockSize && hi[1] - lo[1] < 3 * kBlockSize && hi[2] - lo[2] < 3 * kBlockSize) {
                env_.keep_in_use(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
                continue;
            }
            // Far-apart blocks sharing a cell: each sleeper on its own.
            for (const auto& list : cell.parts)
                for (const ObjectIndexEntry& e : list) {
                    const ServerObject& o = *e.object;
                    if (o.asleep_)
                        env_.keep_in_use(o.watch_lo_[0], o.watch_lo_[1], o.watch_lo_[2], o.watch_hi_[0],
                                         o.watch_hi_[1], o.watch_hi_[2]);
                }
        }
    }
    // Sleepers whose time is up wake first.
    while (!alarms_.empty() && alarms_.top().at <= clock_) {
        const Alarm a = alarms_.top();
        alarms_.pop();
        auto it = by_id_.find(a.id);
        if (it != by_id_.end() && it->second->sleep_serial_ == a.serial) wake(*it->second);
    }
    const std::size_t n = order_.size();   // objects added during the step wait for the next
    for (std::size_t i = 0; i < n; ++i) {
        // Objects are their own allocations, spread over the heap: ask for
        // the next ones' memory early, so that waiting for it overlaps with
        // stepping this one (their header lines a few objects ahead, then
        // what those lines point at: the entity and the index entry).
        // A coasting object's step reads only coast_ and the map.
        if (i + kPrefetchAhead < n && step_state_[i + kPrefetchAhead] == kAwake) {
            const ServerObject* far = order_[i + kPrefetchAhead].get();
            const char* ahead = reinterpret_cast<const char*>(far);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            __builtin_prefetch(ahead + 128);
            __builtin_prefetch(ahead + 192);   // the resting state and the clock of the last on_step
            __builtin_prefetch(&far->properties_.physical);   // the move asks it
        }
        if (i + kPrefetchAhead / 2 < n && step_state_[i + kPrefetchAhead / 2] == kAwake) {
            const ServerObject* near = order_[i + kPrefetchAhead / 2].get();
            if (near->entity_) {
                const char* entity = reinterpret_cast<const char*>(near->entity_.get());
                __builtin_prefetch(entity);
                __builtin_prefetch(entity + 64);
                __builtin_prefetch(entity + 128);
            }
            // Its index cell, where its hit test's query starts and its
            // move writes: the cell and its list header now (their addresses
            // are in the object's lines, asked for earlier), the entry two
            // objects later, once the header is in.
            if (near->index_cell_) {
                __builtin_prefetch(near->index_cell_);
                __builtin_prefetch(near->cell_list_);
                __builtin_prefetch(&cell_cache_[cell_cache_slot(near->cell_)]);
            }
        }
        if (i + 2 < n && step_state_[i + 2] == kAwake) {
            const ServerObject* next = order_[i + 2].get();
            if (next->cell_list_) __builtin_prefetch(next->cell_list_->data() + next->cell_slot_, 1);
        }
        // A sleeper woken by an object stepping before it still steps now,
        // as it would have had it not slept.
        const std::uint8_t state = step_state_[i];
        if (state == kAsleep) continue;
        // order_ may grow during the step, but nothing leaves it until the
        // flush below, so the object outlives this iteration.
        ServerObject* o = order_[i].get();
        if (state == kCoasting) {
            // (Removal ends a coast.) Its on_step would see what it saw when
            // it began to coast: only the motion runs. Otherwise the coast
            // ends here and the on_step below gets the time owed.
            // The probe and the nodes its move would read, in one call.
            const Coast& c = coast_[i];
            const Pos at = c.pos + c.probe;
            int range[2][3];
            if (c.physical) coast_sweep(c, dtime, range);
            bool clear = false;
            // The hint goes back by index: a block loaded by the read may
            // bring objects, which grow coast_.
            ObjectEnvironment::NodeHint hint = c.hint;
            const bool still = env_.still_of_kind(node_coord(at.x), node_coord(at.y), node_coord(at.z), c.kind,
                                                  c.physical ? range : nullptr, clear, hint);
            coast_[i].hint = hint;
            if (still && step_state_[i] == kCoasting) {
                coast_step(*o, i, dtime, clear);
                continue;
            }
            wake(*o);
        }
        if (o->removed_) continue;
        double own_dtime = dtime;
        if (o->owes_time_) {
            // The steps it slept through come with this one.
            own_dtime = std::max(dtime, clock_ - o->stepped_clock_);
            o->owes_time_ = false;
        }
        o->stepped_clock_ = clock_;
        if (o->entity_)
            run_guarded(env_, o->kind_, "on_step",
                        [&] { timed(*o, &EntityCallbackSites::on_step, [&] { o->entity_->on_step(own_dtime); }); });
        // Players move by their clients; attached objects with their parents;
        // an object that fell asleep in its on_step stands still.
        if (o->removed_ || o->player_ || o->asleep_ || o->is_attached()) continue;
        integrate(*o, dtime);
    }
    // Attached objects follow their parents; the list forgets detached ones.
    std::erase_if(attached_, [](const std::weak_ptr<ServerObject>& w) {
        auto o = w.lock();
        return !o || o->removed_ || o->parent_.expired();
    });
    for (const auto& w : attached_) {
        auto o = w.lock();
        o->pos_ = o->get_pos();
        if (!o->attach_parent()) o->parent_.reset();   // the parent went away: stay where it left us
        reindex(*o);
    }
    stepping_ = false;
    flush_removed();
}

void ObjectManager::flush_removed() {
    if (removed_pending_ == 0 || stepping_ || visit_depth_ != 0) return;
    std::vector<std::shared_ptr<ServerObject>> gone;
    // Compacted in place, keeping the step order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        if (order_[i]->removed_) {
            gone.push_back(std::move(order_[i]));
            continue;
        }
        if (kept != i) {
            order_[kept] = std::move(order_[i]);
            step_state_[kept] = step_state_[i];
            coast_[kept] = coast_[i];
        }
        order_[kept]->order_index_ = kept;
        ++kept;
    }
    order_.resize(kept);
    step_state_.resize(kept);
    coast_.resize(kept);
    for (auto& o : gone) {
        unindex(*o);
        by_id_.erase(o->id_);
    }
    removed_pending_ = 0;
    // Children of removed objects stay where their parent left them.
    for (auto& o : order_) {
        auto parent = o->parent_.lock();
        if (parent && parent->removed_) {
            o->pos_ = o->get_pos();
            o->parent_.reset();
            reindex(*o);
        }
    }
    // Dropping the entities last: their destructors may still look at objects.
    for (auto& o : gone) o->entity_.reset();
}

std::size_t ObjectManager::clear_objects() {
    std::size_t n = 0;
    for (auto& o : order_) {
        if (o->removed_ || o->player_) continue;
        mark_removed(*o);
        ++n;
    }
    flush_removed();
    return n;
}

// ------------------------------------------------------------------ saving

StoredObject ObjectManager::store(ServerObject& o) {
    StoredObject rec{o.kind_, o.coasting_ ? coast_of(o).pos : o.pos_, {}};
    if (o.entity_)
        run_guarded(env_, o.kind_, "get_staticdata", [&] {
            timed(o, &EntityCallbackSites::get_staticdata, [&] { rec.staticdata = o.entity_->get_staticdata(); });
        });
    return rec;
}

StoredObject ObjectManager::store_for_save(ServerObject& o, bool reuse_resting, bool& reused) {
    if (!o.asleep_) {
        o.resting_record_.reset();
        return store(o);
    }
    if (reuse_resting && o.resting_record_ && o.resting_serial_ == o.sleep_serial_) {
        reused = true;
        return *o.resting_record_;
    }
    StoredObject rec = store(o);
    o.resting_record_ = std::make_unique<StoredObject>(rec);
    o.resting_serial_ = o.sleep_serial_;
    return rec;
}

std::vector<StoredObject> ObjectManager::stored_objects_in_block(BlockPos b, bool reuse_resting,
                                                                 bool* reused) const {
    std::vector<ServerObject*> found;
    for_each_in_block(b, [&](ServerObject& o) { found.push_back(&o); });
    std::sort(found.begin(), found.end(), [](auto* a, auto* c) { return a->id_ < c->id_; });
    std::vector<StoredObject> out;
    out.reserve(found.size());
    // get_staticdata is the entity's own business, and the kept records of
    // resting objects only spare asking again: neither changes what we hold.
    auto* self = const_cast<ObjectManager*>(this);
    bool any_reused = false;
    for (ServerObject* o : found) out.push_back(self->store_for_save(*o, reuse_resting, any_reused));
    if (reused) *reused = any_reused;
    return out;
}

std::vector<StoredObject> ObjectManager::deactivate_block(BlockPos b) {
    std::vector<StoredObject> out = stored_objects_in_block(b);
    std::vector<ServerObject*> found;
    for_each_in_block(b, [&](ServerObject& o) { found.push_back(&o); });
    for (ServerObject* o : found) mark_removed(*o);
    flush_removed();
    return out;
}

std::vector<StoredObject> ObjectManager::deactivate_all() {
    std::vector<StoredObject> out;
    for (auto& o : order_) {
        if (o->removed_ || o->player_) continue;
        out.push_back(store(*o));
    }
    for (auto& o : order_)
        if (!o->player_) mark_removed(*o);
    flush_removed();
    return out;
}

std::vector<StoredObject> ObjectManager::activate_stored(const std::vector<StoredObject>& records, double dtime_s) {
    std::vector<StoredObject> kept;
    for (const auto& rec : records) {
        if (!env_.entity_def(rec.kind)) {
            kept.push_back(rec);
            continue;
        }
        add_entity(rec.pos, rec.kind, rec.staticdata, dtime_s);
    }
    return kept;
}

}  // namespace engine::objects
