// The engine's side of world storage: opening the world database at start,
// loading blocks from it before generating, saving what changed at an
// interval and on shutdown (the save thread writes), unloading blocks nobody
// uses, players by name, the key-value and statistics stores, the rollback
// log and the deletion of map blocks. The database side is engine/storage/.
#include "engine/engine_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "engine/engine.h"
#include "engine/engine_content.h"
#include "engine/file_util.h"
#include "engine/map/block_convert.h"
#include "protocol/messages.h"

namespace engine {

using tolvane::Error;
using tolvane::LogLevel;
using tolvane::Pos;
using tolvane::Result;
namespace st = engine::storage;

namespace {

// The world's clock and time of day, so objects count only the game time
// they spent inactive, not the time the server was down.
constexpr const char* kEnvMetaFile = "env_meta.txt";

std::string env_meta_text(double game_time, double time_of_day) {
    char text[128];
    std::snprintf(text, sizeof text, "game_time = %.3f\ntime_of_day = %.6f\n", game_time, time_of_day);
    return text;
}

// A player moving farther than this in one step was teleported, not travelling.
constexpr double kMaxTravelPerStep = 50;

st::RollbackAction to_stored(const tolvane::RollbackAction& a) {
    return st::RollbackAction{a.time, a.actor, a.pos, a.oldnode, a.newnode};
}

tolvane::RollbackAction from_stored(const st::RollbackAction& a) {
    tolvane::RollbackAction out;
    out.pos = a.pos;
    out.actor = a.actor;
    out.oldnode = a.oldnode;
    out.newnode = a.newnode;
    out.time = a.time;
    return out;
}

std::uint64_t meta_revisions(const MapBlock& b) {
    // Each metadata's revision only rises; creating or removing one raises
    // the block's own revision, so the sum changes whenever anything did.
    std::uint64_t sum = 0;
    for (const auto& [index, meta] : b.all_meta())
        if (meta) sum += meta->revision() + 1;
    return sum;
}

// Positions are left out: an object moving inside its block does not make
// the block worth writing again (its record is taken afresh whenever the
// block is written for another reason, unloaded or the server shuts down).
std::uint64_t objects_hash(const std::vector<engine::objects::StoredObject>& records) {
    return engine::objects::stored_objects_signature(records);
}

st::PlayerRecord player_record(const std::string& name, engine::objects::ServerObject& player) {
    st::PlayerRecord rec;
    rec.name = name;
    rec.pos = player.get_pos();
    rec.pitch = player.get_look_pitch();
    rec.yaw = player.get_look_yaw();
    rec.hp = player.get_hp();
    rec.breath = player.get_breath();
    rec.wield_index = player.get_wield_index();
    if (tolvane::Inventory* inv = player.get_inventory()) {
        for (const auto& [list, content] : inv->lists()) {
            st::StoredInventoryList stored;
            stored.width = content.width;
            for (const auto& stack : content.slots)
                stored.items.push_back(stack.empty() ? std::string() : stack.to_string());
            rec.inventory[list] = std::move(stored);
        }
    }
    return rec;
}

std::string block_text(BlockPos p) {
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
}

}  // namespace

// ------------------------------------------------------------ rollback log

void StoreRollbackBackend::record(tolvane::RollbackAction action) { store_.record_action(to_stored(action)); }

std::vector<tolvane::RollbackAction> StoreRollbackBackend::near(Pos pos, int range, std::int64_t since, int limit) {
    std::vector<tolvane::RollbackAction> out;
    for (const auto& a : store_.rollback_near(pos, range, since, limit)) out.push_back(from_stored(a));
    return out;
}

std::vector<tolvane::RollbackAction> StoreRollbackBackend::by_actor(const std::string& actor, std::int64_t since) {
    std::vector<tolvane::RollbackAction> out;
    for (const auto& a : store_.rollback_by_actor(actor, since)) out.push_back(from_stored(a));
    return out;
}

// ------------------------------------------------------------ open / close

storage::WorldStore* Engine::world_store() { return storage_->store.get(); }

bool Engine::storage_load_thread() const { return storage_->load_thread; }

RollbackRecorder& Engine::rollback() { return storage_->rollback; }

Result<void> Engine::open_storage() {
    auto opened = st::WorldStore::open(options_.world_dir.string(),
                                       [this](LogLevel level, const std::string& line) { log(level, line); });
    if (!opened) return Error("the world cannot be opened: " + opened.error().message);
    EngineStorage& s = *storage_;
    s.store = std::move(opened.value());

    double interval = settings_.get_number("server_map_save_interval").value_or(5.3);
    if (!(interval > 0) || !std::isfinite(interval)) interval = 5.3;
    s.store->set_save_interval(interval);
    double timeout = settings_.get_number("server_unload_unused_data_timeout").value_or(29);
    s.unload_timeout = std::isfinite(timeout) ? timeout : 29;
    double range = settings_.get_number("active_block_range").value_or(3);
    s.keep_range = std::isfinite(range) ? std::clamp(static_cast<int>(range), 0, 64) : 3;
    s.load_thread = settings_.get_bool("storage_load_thread", true);

    s.store->set_after_save_file(options_.world_dir / kEnvMetaFile,
                                 [this] { return env_meta_text(game_time_, time_of_day_); });
    s.store->set_block_source([this] {
        std::vector<std::pair<BlockPos, std::shared_ptr<const st::BlockData>>> changed;
        map_.for_each_block([&](MapBlock& block) {
            // Resting objects give their records as of the block's last save,
            // so a block where only their time went on is not written again:
            // its stored timestamp makes up that time when it is loaded.
            bool reused = false;
            auto objects = [&](bool reuse_resting) {
                std::vector<engine::objects::StoredObject> records =
                    objects_->stored_objects_in_block(block.pos(), reuse_resting, &reused);
                records.insert(records.end(), block.static_objects().begin(), block.static_objects().end());
                return records;
            };
            std::vector<engine::objects::StoredObject> records = objects(true);
            EngineStorage::Saved now{block.revision(), meta_revisions(block), objects_hash(records)};
            auto it = storage_->saved.find(block.pos());
            if (it != storage_->saved.end() && it->second.revision == now.revision &&
                it->second.meta_revisions == now.meta_revisions && it->second.objects_hash == now.objects_hash)
                return;
            // Written now with a new timestamp: every record as of now (taken
            // again only where a kept one stood in).
            if (reused) {
                records = objects(false);
                now.objects_hash = objects_hash(records);
            }
            auto data = std::make_shared<st::BlockData>();
            block_to_data(block, items_, *data);
            data->objects = std::move(records);
            data->timestamp = static_cast<std::int64_t>(game_time_);
            storage_->saved[block.pos()] = now;
            changed.emplace_back(block.pos(), std::move(data));
        });
        return changed;
    });
    s.store->set_player_source([this] {
        std::vector<st::PlayerRecord> out;
        for (const auto& name : player_names())
            if (auto player = objects_->get_player(name)) out.push_back(player_record(name, *player));
        return out;
    });

    s.rollback_backend = std::make_unique<StoreRollbackBackend>(*s.store);
    s.rollback.set_backend(*s.rollback_backend);
    s.rollback.set_enabled(settings_.get_bool("enable_rollback_recording", false));

    if (auto text = read_file(options_.world_dir / kEnvMetaFile)) {
        std::istringstream in(*text);
        std::string line;
        bool game_time_read = false, time_of_day_read = false;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = trim(line.substr(0, eq));
            char* end = nullptr;
            const std::string value = trim(line.substr(eq + 1));
            const double v = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || !std::isfinite(v)) continue;
            if (key == "game_time" && v >= 0) game_time_ = v, game_time_read = true;
            else if (key == "time_of_day" && v >= 0 && v <= 1) time_of_day_ = v, time_of_day_read = true;
        }
        // A damaged file starts the clock anew: said, not done silently.
        const std::string path = (options_.world_dir / kEnvMetaFile).string();
        if (!game_time_read)
            log(LogLevel::warning, path + " holds no readable \"game_time = N\": the world's game time starts again "
                                          "from 0");
        if (!time_of_day_read)
            log(LogLevel::warning, path + " holds no readable \"time_of_day = F\" (F from 0 to 1): the time of day "
                                          "starts at noon");
    }
    map_.set_use_clock(static_cast<std::uint32_t>(game_time_));
    return {};
}

namespace {

void write_env_meta(const std::filesystem::path& dir, double game_time, double time_of_day, Engine& e) {
    Result<void> s = write_file_atomic(dir / kEnvMetaFile, env_meta_text(game_time, time_of_day));
    if (!s.ok()) e.log(LogLevel::error, "env_meta.txt was not written: " + s.error().message);
}

}  // namespace

void Engine::close_storage() {
    EngineStorage& s = *storage_;
    if (!s.store) return;
    // Every object goes into the block it stands in, loaded for the purpose
    // when it had wandered out of the loaded map.
    std::vector<engine::objects::StoredObject> records;
    guarded("deactivating the objects", [&] { records = objects_->deactivate_all(); });
    for (auto& rec : records) {
        const BlockPos bp = engine::block_of(rec.pos);
        MapBlock* block = map_.emerge_block(bp);
        if (!block) {
            log(LogLevel::error, "An object of kind " + rec.kind + " at " + tolvane::pos_to_string(rec.pos) +
                                     " was not saved: its block " + block_text(bp) + " is not loaded");
            continue;
        }
        block->static_objects().push_back(std::move(rec));
    }
    // Blocks holding objects are written with this save time, which the
    // objects' time away is counted from.
    map_.for_each_block([&](MapBlock& block) {
        if (!block.static_objects().empty()) s.saved.erase(block.pos());
    });
    auto saved = s.store->save_and_wait();
    if (!saved) {
        log(LogLevel::error, "The world was not fully saved: " + saved.error().message);
        shutdown_save_error_ = saved.error().message;
    }
    write_env_meta(options_.world_dir, game_time_, time_of_day_, *this);
    s.rollback.set_backend(s.memory_rollback);
    s.rollback_backend.reset();
    s.store.reset();   // releases the world lock
}

bool Engine::save_world() {
    EngineStorage& s = *storage_;
    if (!s.store) return false;
    auto saved = s.store->save_and_wait();
    write_env_meta(options_.world_dir, game_time_, time_of_day_, *this);
    return saved.ok();
}

// ------------------------------------------------------------ map blocks

std::unique_ptr<MapBlock> Engine::load_stored_block(BlockPos bp, bool& generate) {
    EngineStorage& s = *storage_;
    generate = true;
    if (!s.store) return nullptr;
    if (s.store->is_corrupt(bp)) {
        generate = false;
        return nullptr;
    }
    st::BlockLoad loaded = s.store->load_block(bp);
    switch (loaded.status) {
        case st::BlockLoad::Status::absent:
            s.saved.erase(bp);
            return nullptr;
        case st::BlockLoad::Status::corrupt:
        case st::BlockLoad::Status::error:
            generate = false;   // logged by the store, with the block's position
            return nullptr;
        case st::BlockLoad::Status::loaded:
            break;
    }
    return adopt_stored_block(bp, loaded.data);
}

std::unique_ptr<MapBlock> Engine::adopt_stored_block(BlockPos bp, const st::BlockData& data) {
    EngineStorage& s = *storage_;
    if (!data.generated) {
        s.saved.erase(bp);
        return nullptr;
    }
    auto block = block_from_data(bp, data, items_);
    if (!data.lit) unlit_blocks_.insert(block_key(bp));   // lit once it is in the map
    s.saved[bp] = EngineStorage::Saved{block->revision(), meta_revisions(*block), objects_hash(block->static_objects())};
    if (!block->static_objects().empty()) s.to_activate.insert(bp);
    return block;
}

void Engine::take_loaded_blocks() {
    EngineStorage& s = *storage_;
    for (auto& [bp, data] : s.store->take_loaded()) {
        // A block that came into the map meanwhile (read at once for a rule,
        // generated, loaded and edited) is newer than this copy.
        if (map_.get_block(bp) || map_.is_held_unloaded(bp)) continue;
        auto block = adopt_stored_block(bp, data);
        if (!block) continue;
        map_.insert_block(std::move(block));
        light_old_block(bp);
        finish_deferred_nodes(bp);
    }
}

bool Engine::request_stored_block(BlockPos bp) {
    EngineStorage& s = *storage_;
    if (!s.store || !s.load_thread || map_.get_block(bp) || map_.is_held_unloaded(bp)) return false;
    return s.store->request_block(bp);
}

MapBlock* Engine::block_for_client(BlockPos bp, bool* pending) {
    if (pending) *pending = false;
    if (MapBlock* b = map_.get_block(bp)) return b;
    // Stored (or not yet known): read on the loader thread and sent when it
    // has come. Known to be absent: generated as before.
    if (request_stored_block(bp)) {
        if (pending) *pending = true;
        return nullptr;
    }
    return map_.emerge_block(bp);
}

void Engine::request_blocks_near_players() {
    EngineStorage& s = *storage_;
    if (!s.load_thread) return;
    // The blocks a player's own rules read soonest (its feet, what it walks
    // into), asked for whenever it enters another block.
    constexpr int kRadius = 2;
    const auto& names = objects_->player_names();
    const auto& players = objects_->player_objects();
    bool stranger = false;   // an entry for a name without a session
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const BlockPos centre = engine::block_of(players[i]->get_pos());
        auto [it, fresh] = s.prefetched_around.try_emplace(name, centre);
        if (fresh && !sessions_.count(name)) stranger = true;
        if (!fresh && it->second == centre) continue;
        it->second = centre;
        for (int d = 0; d <= kRadius; ++d)
            for (int z = -d; z <= d; ++z)
                for (int y = -d; y <= d; ++y)
                    for (int x = -d; x <= d; ++x)
                        if (std::max({std::abs(x), std::abs(y), std::abs(z)}) == d)
                            request_stored_block({centre.x + x, centre.y + y, centre.z + z});
    }
    // Only the players who left (or entries for names without a session)
    // need the table walked.
    if (stranger || s.prefetched_pruned_at != sessions_left_) {
        std::erase_if(s.prefetched_around, [&](const auto& e) { return !sessions_.count(e.first); });
        s.prefetched_pruned_at = sessions_left_;
    }
}

std::size_t Engine::unload_unused_blocks(bool all) {
    EngineStorage& s = *storage_;
    if (!s.store) return 0;
    std::vector<BlockPos> near;
    for (const auto& name : player_names())
        if (auto p = objects_->get_player(name)) near.push_back(engine::block_of(p->get_pos()));
    const std::uint32_t now = map_.use_clock();
    std::vector<BlockPos> unused;
    map_.for_each_block([&](MapBlock& block) {
        if (!all) {
            const BlockPos bp = block.pos();
            if (content_->abm_runner().is_forceloaded(bp)) return;
            for (const BlockPos& q : near)
                if (std::abs(q.x - bp.x) <= s.keep_range && std::abs(q.y - bp.y) <= s.keep_range &&
                    std::abs(q.z - bp.z) <= s.keep_range)
                    return;
            if (static_cast<double>(now - std::min(now, block.last_used())) < s.unload_timeout) return;
        }
        unused.push_back(block.pos());
    });
    for (const BlockPos bp : unused) {
        MapBlock* block = map_.get_block(bp);
        if (!block) continue;
        std::vector<engine::objects::StoredObject> records;
        guarded("deactivating objects", [&] { records = objects_->deactivate_block(bp); });
        auto& kept = block->static_objects();
        records.insert(records.end(), kept.begin(), kept.end());
        kept = std::move(records);
        const EngineStorage::Saved now_sig{block->revision(), meta_revisions(*block), objects_hash(kept)};
        auto it = s.saved.find(bp);
        // A block with objects is always written: its save time is when they
        // went to sleep, which their time away is counted from.
        const bool changed = !kept.empty() || it == s.saved.end() || it->second.revision != now_sig.revision ||
                             it->second.meta_revisions != now_sig.meta_revisions ||
                             it->second.objects_hash != now_sig.objects_hash;
        if (changed) {
            st::BlockData data = block_to_data(*block, items_);
            data.timestamp = static_cast<std::int64_t>(game_time_);
            s.store->save_block(bp, std::move(data));   // served from memory until written
        }
        s.saved.erase(bp);
        s.to_activate.erase(bp);
        map_.unload_block(bp);
    }
    return unused.size();
}

bool Engine::delete_area(tolvane::NodePos a_node, tolvane::NodePos b_node) {
    const Pos a = a_node.to_pos(), b = b_node.to_pos();
    EngineStorage& s = *storage_;
    const BlockPos b1 = engine::block_of(a), b2 = engine::block_of(b);
    const BlockPos lo{std::min(b1.x, b2.x), std::min(b1.y, b2.y), std::min(b1.z, b2.z)};
    const BlockPos hi{std::max(b1.x, b2.x), std::max(b1.y, b2.y), std::max(b1.z, b2.z)};
    auto inside = [&](BlockPos p) {
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    };
    std::vector<BlockPos> doomed;
    map_.for_each_block([&](MapBlock& block) {
        if (inside(block.pos())) doomed.push_back(block.pos());
    });
    for (const BlockPos bp : doomed) {
        guarded("removing the objects of deleted blocks", [&] { objects_->deactivate_block(bp); });
        map_.unload_block(bp);
        s.saved.erase(bp);
        s.to_activate.erase(bp);
    }
    if (!s.store) return true;
    // What is queued goes to the database first, so nothing in the area is
    // written back after the deletion.
    if (auto flushed = s.store->save_and_wait(); !flushed) {
        log(LogLevel::error, "delete_area: saving first failed: " + flushed.error().message);
        return false;
    }
    auto stored = s.store->database().list_blocks();
    if (!stored) {
        log(LogLevel::error, "delete_area: cannot list the stored blocks: " + stored.error().message);
        return false;
    }
    std::vector<BlockPos> remove = doomed;
    for (const BlockPos bp : stored.value())
        if (inside(bp) && std::find(doomed.begin(), doomed.end(), bp) == doomed.end()) remove.push_back(bp);
    if (remove.empty()) return true;
    auto done = s.store->delete_blocks(remove);
    if (!done) {
        log(LogLevel::error, "delete_area: " + done.error().message);
        return false;
    }
    log(LogLevel::action, "Deleted " + std::to_string(remove.size()) + " map blocks between " +
                              tolvane::pos_to_string(a) + " and " + tolvane::pos_to_string(b));
    return true;
}

// ------------------------------------------------------------ clearing objects

bool Engine::clear_objects() {
    std::size_t removed = 0;
    bool ok = false;
    guarded("clearing the objects", [&] {
        removed = objects_->clear_objects();
        ok = true;
    });
    // Objects of loaded blocks that are not active (waiting to be activated,
    // or kept asleep) go too; the blocks are written without them below.
    map_.for_each_block([&](MapBlock& block) {
        removed += block.static_objects().size();
        block.static_objects().clear();
    });
    EngineStorage& s = *storage_;
    s.to_activate.clear();
    if (!s.store) {
        log(LogLevel::info, "Cleared " + std::to_string(removed) + " objects");
        return ok;
    }
    // Blocks that live only in the database, rewritten without their objects.
    auto stored = s.store->clear_stored_objects([this](BlockPos bp) { return map_.get_block(bp) != nullptr; });
    if (!stored) {
        log(LogLevel::error, "Clearing the objects of stored map blocks failed: " + stored.error().message);
        ok = false;
    } else {
        removed += stored.value().objects;
    }
    if (auto saved = s.store->save_and_wait(); !saved) {
        log(LogLevel::error, "Saving the loaded blocks after clearing objects failed: " + saved.error().message);
        ok = false;
    }
    log(LogLevel::info, "Cleared " + std::to_string(removed) + " objects" +
                            (stored ? " (" + std::to_string(stored.value().objects) + " of them in " +
                                          std::to_string(stored.value().blocks) + " stored map blocks)"
                                    : ""));
    return ok;
}

// ------------------------------------------------------------ each step

void Engine::storage_step(double dtime) {
    EngineStorage& s = *storage_;
    if (!s.store) return;
    map_.set_use_clock(static_cast<std::uint32_t>(game_time_));

    // What the loader thread read since the last step joins the map first,
    // so that its objects wake below.
    take_loaded_blocks();
    request_blocks_near_players();

    // Objects of blocks loaded since the last step, with the game time they
    // spent stored (activating inside a map read could re-enter the caller).
    while (!s.to_activate.empty()) {
        auto pending = std::exchange(s.to_activate, {});
        for (const BlockPos bp : pending) {
            MapBlock* block = map_.get_block(bp);
            if (!block) continue;
            auto records = std::move(block->static_objects());
            block->static_objects().clear();
            const double inactive = std::max(0.0, game_time_ - static_cast<double>(block->timestamp()));
            std::vector<engine::objects::StoredObject> kept;
            guarded("activating stored objects", [&] { kept = objects_->activate_stored(records, inactive); });
            if (MapBlock* still = map_.get_block(bp)) {
                auto& statics = still->static_objects();
                statics.insert(statics.end(), kept.begin(), kept.end());
            }
        }
    }

    // Travel and damage, from what changed since the last step.
    // (Counting touches nothing but the counters, so the lists are walked in place.)
    {
        static const std::string kMove = "move", kDamage = "damage";
        const auto& names = objects_->player_names();
        const auto& players = objects_->player_objects();
        bool stranger = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            const Pos p = players[i]->get_pos();
            const int hp = players[i]->get_hp();
            auto [it, fresh] = s.players.try_emplace(name, EngineStorage::PlayerTrack{p, hp});
            if (fresh) {
                if (!sessions_.count(name)) stranger = true;
                continue;
            }
            const Pos d = p - it->second.pos;
            const double moved = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (moved > 0 && moved < kMaxTravelPerStep) count_stat(name, kMove, moved);
            if (hp < it->second.hp) count_stat(name, kDamage, it->second.hp - hp);
            it->second = {p, hp};
        }
        if (stranger || s.players_pruned_at != sessions_left_) {
            std::erase_if(s.players, [&](const auto& e) { return !sessions_.count(e.first); });
            s.players_pruned_at = sessions_left_;
        }
    }

    s.since_unload_check += dtime;
    if (s.since_unload_check >= 1.0) {
        s.since_unload_check = 0;
        unload_unused_blocks(false);
    }
    // The clock file is written by the save thread after each round.
    s.store->step(dtime);
}

// ------------------------------------------------------------ players

void Engine::restore_player(engine::objects::ServerObject& player) {
    EngineStorage& s = *storage_;
    if (!s.store) return;
    const std::string name = player.get_player_name();
    auto rec = s.store->load_player(name);
    if (!rec) return;
    // Beyond the positions clients can send a player could not make one
    // move (each is refused, and the connection dropped for them): one
    // saved out there, moved by an older server or a package, comes back at
    // the spawn point.
    const auto inside = [](double c) { return std::isfinite(c) && std::fabs(c) <= protocol::kPositionLimit; };
    if (inside(rec->pos.x) && inside(rec->pos.y) && inside(rec->pos.z)) {
        player.set_pos(rec->pos);
    } else {
        const Pos spawn =
            tolvane::string_to_pos(settings_.get("static_spawnpoint").value_or("")).value_or(Pos{0, 1, 0});
        player.set_pos(spawn);
        log(LogLevel::warning, "Player " + name + " was saved at " + tolvane::pos_to_string(rec->pos) +
                                   ", outside the map, where no client can move; placed at the spawn point " +
                                   tolvane::pos_to_string(spawn));
    }
    player.set_look(rec->pitch, rec->yaw);
    // A player who left dead comes back with full health rather than dying
    // again before the join hooks have run.
    if (rec->hp > 0) player.set_hp(rec->hp);
    player.set_breath(rec->breath);
    if (tolvane::Inventory* inv = player.get_inventory()) {
        for (const auto& [list, stored] : rec->inventory) {
            std::vector<tolvane::ItemStack> stacks;
            stacks.reserve(stored.items.size());
            for (const auto& text : stored.items) {
                stacks.push_back(tolvane::ItemStack::parse(text));
                // Dropped at the next save: said, so a damaged row is not lost unseen.
                if (stacks.back().empty() && text.find_first_not_of(" \t") != std::string::npos)
                    log(LogLevel::warning, "Player " + name + ": the slot " + list + "[" +
                                               std::to_string(stacks.size() - 1) + "] held \"" + text +
                                               "\", which reads as no item; it is empty now");
            }
            inv->set_size(list, static_cast<int>(stacks.size()));
            inv->set_list(list, stacks);
            inv->set_width(list, stored.width);
        }
    }
    player.set_wield_index(rec->wield_index);
}

void Engine::store_player(const std::string& name) {
    EngineStorage& s = *storage_;
    if (!s.store) return;
    auto player = objects_->get_player(name);
    if (!player) return;
    s.store->save_player(player_record(name, *player));
    s.players.erase(name);
}

// ------------------------------------------------------------ host services

void Engine::count_stat(const std::string& player, const std::string& stat, double amount) {
    EngineStorage& s = *storage_;
    if (!s.store || player.empty() || !std::isfinite(amount)) return;
    s.store->stat_count(player, stat, amount);
}

double Engine::stat_get(const std::string& key) const {
    return storage_->store ? storage_->store->stat_get(key) : 0.0;
}

std::optional<std::string> Engine::storage_get(const std::string& key) const {
    if (!storage_->store) return std::nullopt;
    return storage_->store->kv_get(key);
}

bool Engine::storage_put(const std::string& key, const std::string& value) {
    if (!storage_->store) {
        log(LogLevel::error, "storage_put: the world database is not open");
        return false;
    }
    storage_->store->kv_put(key, value);
    return true;
}

bool Engine::storage_remove(const std::string& key) {
    if (!storage_->store || !storage_->store->kv_get(key)) return false;
    storage_->store->kv_delete(key);
    return true;
}

void Engine::note_node_change(Pos p, MapNode oldnode, MapNode newnode) {
    if (oldnode.content != newnode.content) liquids_.node_changed(NodePos::from(p), game_time_);
    RollbackRecorder& r = storage_->rollback;
    if (!r.enabled() || r.current_actor().empty() || oldnode == newnode) return;
    r.record_change(p, to_node(oldnode), to_node(newnode), time_now());
}

std::optional<std::vector<tolvane::RollbackAction>> Engine::rollback_get_node_actions(Pos pos, int range,
                                                                                      double seconds,
                                                                                      int limit) const {
    return storage_->rollback.node_actions(pos, range, seconds, limit, time_now());
}

tolvane::RollbackRevert Engine::rollback_revert_actions_by(const std::string& actor, double seconds) {
    return storage_->rollback.revert(
        actor, seconds, time_now(), [this](Pos p) { return get_node_or_nil(p); },
        [this](Pos p, const tolvane::Node& n) { return set_node(p, n); });
}

}  // namespace engine

namespace engine {

std::vector<std::string> Engine::stored_player_names() {
    if (!storage_ || !storage_->store) return {};
    auto names = storage_->store->database().list_players();
    if (!names) {
        log(LogLevel::error, "cannot list the players of the world database: " + names.error().message);
        return {};
    }
    return std::move(names).value();
}

}  // namespace engine
