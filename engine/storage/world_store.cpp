/*
 * Answers reads of blocks, players, key-value pairs and counters from memory where it can, and
 * gathers changes into rounds for the save thread. A change waits in a pending container,
 * save_round() hands it over as a numbered job, and block and player copies stay in the inflight
 * maps until that job is durable. Reads look in the same order, pending, then inflight, then the
 * database, so they meet the newest copy first. Asynchronous block reads go through
 * request_block() and later take_loaded(), with loading_ tracking which answers have gone out of
 * date.
 */
#include "engine/storage/world_store.h"

#include <algorithm>
#include <filesystem>

#include "engine/storage/block_codec.h"
#include "engine/storage/world_config.h"

namespace engine::storage {

namespace {

std::string block_text(BlockPos p) {
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
}

}  // namespace

// Takes the lock before the configuration is read or the database opened, so a second opener stops
// before touching either. Each failure returns early, and whatever was acquired up to then is
// released by its owner's destructor.
Result<std::unique_ptr<WorldStore>> WorldStore::open(const std::string& world_dir, LogFn log,
                                                     std::optional<DatabaseConfig> database) {
    std::error_code ec;
    std::filesystem::create_directories(world_dir, ec);
    if (ec) return Error{"cannot create the world directory \"" + world_dir + "\": " + ec.message()};
    auto lock = WorldLock::acquire(world_dir);
    if (!lock) return lock.error();
    DatabaseConfig config;
    if (database) {
        config = *database;
    } else {
        auto read = read_database_config(world_dir);
        if (!read) return read.error();
        config = read.value();
    }
    auto db = open_database(config);
    if (!db) return db.error();
    std::unique_ptr<WorldStore> store(
        new WorldStore(world_dir, std::move(log), std::move(lock.value()), std::move(db.value())));
    auto kv = store->db_->load_kv();
    if (!kv) return kv.error();
    store->kv_ = std::move(kv.value());
    auto stats = store->db_->load_stats();
    if (!stats) return stats.error();
    // Loaded counters start out clean, so the first save round writes just those that changed
    // after start-up.
    for (const auto& [key, value] : stats.value()) store->stats_.emplace(key, StatValue{value, false});
    if (store->log_)
        store->log_(LogLevel::info, "World database: " + store->db_->backend_name() +
                                        (config.backend == "postgresql"
                                             ? " (" + redact_connection_string(config.pg_connection) + ")"
                                             : " (" + config.sqlite_path + ")"));
    return store;
}

// Members are initialised in the order the class declares them, not the order of this list. db_
// has to stay declared before saver_ and loader_, which both take a reference to it, and after
// lock_, so that the directory is unlocked after the database has closed.
WorldStore::WorldStore(std::string world_dir, LogFn log, WorldLock lock, std::unique_ptr<WorldDatabase> db)
    : world_dir_(std::move(world_dir)), log_(std::move(log)), lock_(std::move(lock)), db_(std::move(db)),
      saver_(std::make_unique<SaveThread>(*db_)), loader_(std::make_unique<BlockLoader>(*db_)) {}

// The last save calls the block, player and after-save sources once more, so whatever those
// callbacks use must still be alive when the store is destroyed.
WorldStore::~WorldStore() {
    if (auto st = save_and_wait(); !st && log_)
        log_(LogLevel::error, "Saving the world on shutdown failed: " + st.error().message);
    loader_.reset();   // both threads are joined before the database closes
    saver_.reset();
}

// Falls through pending copies, inflight copies and the known-absent set before reading the
// database on this thread. The data is copied out because the stored copy is const and may be
// shared with the save thread. A database error is not remembered, so the next call tries again.
BlockLoad WorldStore::load_block(BlockPos pos) {
    const std::uint64_t key = block_key(pos);
    BlockLoad out;
    if (auto it = pending_blocks_.find(key); it != pending_blocks_.end()) {
        out.status = BlockLoad::Status::loaded;
        out.data = *it->second.second;
        return out;
    }
    prune_inflight();
    if (auto it = inflight_blocks_.find(key); it != inflight_blocks_.end()) {
        out.status = BlockLoad::Status::loaded;
        out.data = *it->second.second;
        return out;
    }
    // The status starts as absent, so returning the untouched result is the answer for a block
    // that is not stored.
    if (absent_.count(key)) return out;
    auto blob = db_->load_block(pos);
    ++reads_here_;
    if (!blob) {
        out.status = BlockLoad::Status::error;
        out.message = blob.error().message;
        if (log_) log_(LogLevel::error, "Cannot load map block " + block_text(pos) + ": " + out.message);
        return out;
    }
    if (!blob.value()) {
        note_absent(key);
        return out;
    }
    auto decoded = decode_block(*blob.value());
    if (!decoded) {
        out.status = BlockLoad::Status::corrupt;
        out.message = decoded.error().message;
        // insert().second is true just the first time a key is added, so a damaged block is logged
        // once however often it is asked for. take_loaded() uses the same set and the same test.
        if (corrupt_.insert(key).second && log_)
            log_(LogLevel::error, "Map block " + block_text(pos) + " is damaged (" + out.message +
                                      "); it stays unloaded and is left unchanged in the database");
        return out;
    }
    out.status = BlockLoad::Status::loaded;
    out.data = std::move(decoded).value();
    return out;
}

bool WorldStore::request_block(BlockPos pos) {
    const std::uint64_t key = block_key(pos);
    if (corrupt_.count(key) || absent_.count(key)) return false;
    if (loading_.count(key)) return true;
    // Registered before a copy or a read is arranged, so that a save or delete from here on finds
    // the entry and marks it stale.
    loading_[key] = false;
    // A copy waiting to be written is what the database will hold.
    std::shared_ptr<const BlockData> copy;
    if (auto it = pending_blocks_.find(key); it != pending_blocks_.end()) {
        copy = it->second.second;
    } else {
        prune_inflight();
        if (auto in = inflight_blocks_.find(key); in != inflight_blocks_.end()) copy = in->second.second;
    }
    if (copy) {
        LoadedBlock r;
        r.pos = pos;
        r.status = LoadedBlock::Status::loaded;
        r.data = *copy;
        ready_.push_back(std::move(r));
        return true;
    }
    loader_->request(pos);
    return true;
}

// Gathers the loader's finished reads first, then the answers from memory. Each one removes its
// loading_ entry, whatever its status, so after an error the block can be requested again.
std::vector<std::pair<BlockPos, BlockData>> WorldStore::take_loaded() {
    std::vector<std::pair<BlockPos, BlockData>> out;
    if (loading_.empty()) return out;
    auto take = [&](LoadedBlock& r) {
        const std::uint64_t key = block_key(r.pos);
        auto it = loading_.find(key);
        if (it == loading_.end()) return;
        const bool stale = it->second;
        loading_.erase(it);
        // Example: a block is requested, then saved before its read is taken. save_block() set the
        // flag to true, so the old read is dropped and request_block() runs again. It finds the
        // pending copy and puts it in ready_, and the loop below delivers the new data in this
        // same call.
        if (stale) {
            (void)request_block(r.pos);   // what is stored now, at a later call or from memory below
            return;
        }
        switch (r.status) {
            case LoadedBlock::Status::absent:
                note_absent(key);
                break;
            case LoadedBlock::Status::error:
                if (log_) log_(LogLevel::error, "Cannot load map block " + block_text(r.pos) + ": " + r.message);
                break;
            case LoadedBlock::Status::corrupt:
                if (corrupt_.insert(key).second && log_)
                    log_(LogLevel::error, "Map block " + block_text(r.pos) + " is damaged (" + r.message +
                                              "); it stays unloaded and is left unchanged in the database");
                break;
            case LoadedBlock::Status::loaded:
                out.emplace_back(r.pos, std::move(r.data));
                break;
        }
    };
    for (auto& r : loader_->take_finished()) take(r);
    // take() may add to ready_ through request_block(), so the vector is swapped out before it is
    // walked; growing it during the walk would invalidate the iteration. The outer loop repeats
    // until nothing new was added.
    while (!ready_.empty())
        for (auto& r : std::exchange(ready_, {})) take(r);
    return out;
}

void WorldStore::note_absent(std::uint64_t key) {
    // Mostly sky and deep ground nobody built in; forgetting them all now and
    // then only costs a read each.
    if (absent_.size() >= kMaxKnownAbsent) absent_.clear();
    absent_.insert(key);
}

// The entries are flagged rather than erased: take_loaded() drops a result that has no entry, so
// erasing them would leave those requests without an answer.
void WorldStore::forget_reads() {
    for (auto& [key, stale] : loading_) stale = true;
    absent_.clear();
}

bool WorldStore::save_block(BlockPos pos, BlockData data) {
    return save_block(pos, std::make_shared<const BlockData>(std::move(data)));
}

// Refuses null data and damaged blocks. A second save before the next round replaces the first, so
// just the latest data is written.
bool WorldStore::save_block(BlockPos pos, std::shared_ptr<const BlockData> data) {
    if (!data) return false;
    const std::uint64_t key = block_key(pos);
    if (corrupt_.count(key)) return false;
    // request_block() tests absent_ before it looks at pending copies, so a key left here would
    // make it report a block that has just been saved as having nothing to read.
    absent_.erase(key);
    if (auto it = loading_.find(key); it != loading_.end()) it->second = true;
    pending_blocks_[key] = {pos, std::move(data)};
    return true;
}

// Bypasses the save round with a batch of its own. The pending copy has to go, or the next round
// would write the block back, and the inflight copy has to go, or loads would still be answered
// from it.
Result<void> WorldStore::delete_blocks(const std::vector<BlockPos>& blocks) {
    WriteBatch batch;
    for (BlockPos p : blocks) {
        const std::uint64_t key = block_key(p);
        pending_blocks_.erase(key);
        inflight_blocks_.erase(key);
        corrupt_.erase(key);   // the operator removed the damaged block
        if (auto it = loading_.find(key); it != loading_.end()) it->second = true;
        batch.deleted_blocks.push_back(p);
    }
    saver_->submit(std::move(batch));
    return saver_->flush();
}

// A queued entry without a record means the player was removed, so it is returned as it is and the
// database, which may still hold the old row, is not asked.
std::optional<PlayerRecord> WorldStore::load_player(const std::string& name) {
    if (auto it = pending_players_.find(name); it != pending_players_.end()) return it->second;
    prune_inflight();
    if (auto it = inflight_players_.find(name); it != inflight_players_.end()) return it->second.second;
    auto r = db_->load_player(name);
    if (!r) {
        if (log_) log_(LogLevel::error, "Cannot load player " + name + ": " + r.error().message);
        return std::nullopt;
    }
    return r.value();
}

void WorldStore::save_player(PlayerRecord record) {
    std::string name = record.name;
    pending_players_[name] = std::move(record);
}

// Stores an empty record instead of erasing the key. That hides the stored player from
// load_player() and tells save_round() to delete the row.
void WorldStore::remove_player(const std::string& name) { pending_players_[name] = std::nullopt; }

std::optional<std::string> WorldStore::kv_get(const std::string& key) const {
    auto it = kv_.find(key);
    if (it == kv_.end()) return std::nullopt;
    return it->second;
}

void WorldStore::kv_put(const std::string& key, const std::string& value) {
    kv_[key] = value;
    dirty_kv_.insert(key);
}

// The key is marked dirty even though its value is gone: at the save round kv_get() finds nothing,
// and that empty value goes into the batch in its place.
void WorldStore::kv_delete(const std::string& key) {
    kv_.erase(key);
    dirty_kv_.insert(key);
}

double WorldStore::stat_get(const std::string& key) const {
    auto it = stats_.find(key);
    return it == stats_.end() ? 0.0 : it->second.value;
}

// Creates a missing counter at zero. The reference stays good when the table grows, because
// unordered_map does not move its elements on a rehash.
WorldStore::StatEntry& WorldStore::stat_entry(const std::string& key) { return *stats_.try_emplace(key).first; }

// The flag keeps each counter in dirty_stats_ at most once per round. Adding 3 and then 4 to a new
// counter queues one entry, written with the value 7.
void WorldStore::stat_changed(StatEntry& entry) {
    if (entry.second.dirty) return;
    entry.second.dirty = true;
    dirty_stats_.push_back(&entry);
}

void WorldStore::stat_add(const std::string& key, double amount) {
    StatEntry& e = stat_entry(key);
    e.second.value += amount;
    stat_changed(e);
}

void WorldStore::stat_set(const std::string& key, double value) {
    StatEntry& e = stat_entry(key);
    e.second.value = value;
    stat_changed(e);
}

// For player "p1" and stat "dig" the first call looks up "player|dig|p1" and "total|dig" and keeps
// both pointers; later calls reach the counters through them without building the key strings.
// Clearing player_stats_ drops just these pointers, as the values live in stats_.
void WorldStore::stat_count(const std::string& player, const std::string& stat, double amount) {
    // A server with many players forgets the kept counters now and then
    // rather than keep those of everyone who ever came (the counts stay).
    if (player_stats_.size() > 65536 && !player_stats_.count(player)) player_stats_.clear();
    auto& kept = player_stats_[player];
    PlayerStat* found = nullptr;
    for (PlayerStat& k : kept)
        if (k.stat == stat) {
            found = &k;
            break;
        }
    if (!found)
        found = &kept.emplace_back(
            PlayerStat{stat, &stat_entry("player|" + stat + "|" + player), &stat_entry("total|" + stat)});
    found->player->second.value += amount;
    stat_changed(*found->player);
    found->total->second.value += amount;
    stat_changed(*found->total);
}

void WorldStore::record_action(RollbackAction action) { pending_rollback_.push_back(std::move(action)); }

std::vector<RollbackAction> WorldStore::rollback_near(Pos pos, int range, std::int64_t since, int limit) {
    // A failed save is logged; the log then answers from what is stored.
    if (!pending_rollback_.empty()) (void)save_and_wait();
    auto r = db_->rollback_near(pos, range, since, limit);
    if (!r) {
        if (log_) log_(LogLevel::error, "Cannot read the rollback log: " + r.error().message);
        return {};
    }
    return std::move(r.value());
}

std::vector<RollbackAction> WorldStore::rollback_by_actor(const std::string& actor, std::int64_t since) {
    // A failed save is logged; the log then answers from what is stored.
    if (!pending_rollback_.empty()) (void)save_and_wait();
    auto r = db_->rollback_by_actor(actor, since);
    if (!r) {
        if (log_) log_(LogLevel::error, "Cannot read the rollback log: " + r.error().message);
        return {};
    }
    return std::move(r.value());
}

// Leftover time is not carried over: with an interval of 5 seconds, 4.9 counted and a step of 0.3,
// a round starts at 5.2 and counting resumes from 0, not 0.2. True is returned even if the round
// found nothing to write.
bool WorldStore::step(double dtime) {
    log_save_errors();
    since_save_ += dtime;
    if (since_save_ < save_interval_) return false;
    save_round();
    return true;
}

void WorldStore::save_round() {
    since_save_ = 0;
    // The sources run first and go through save_block() and save_player(), so their data joins
    // this round and damaged blocks are still refused.
    if (block_source_)
        for (auto& [pos, data] : block_source_()) save_block(pos, std::move(data));
    if (player_source_)
        for (auto& rec : player_source_()) save_player(std::move(rec));

    WriteBatch batch;
    for (const auto& key : dirty_kv_) batch.kv.emplace_back(key, kv_get(key));
    dirty_kv_.clear();
    // In the order of their keys, as they always went.
    std::sort(dirty_stats_.begin(), dirty_stats_.end(),
              [](const StatEntry* a, const StatEntry* b) { return a->first < b->first; });
    for (StatEntry* e : dirty_stats_) {
        batch.stats.emplace_back(e->first, e->second.value);
        e->second.dirty = false;
    }
    dirty_stats_.clear();
    batch.rollback = std::exchange(pending_rollback_, {});
    if (after_save_source_) batch.after_commit = WriteBatch::FileWrite{after_save_path_, after_save_source_()};
    // The batch is moved to the save thread, so a second copy of each player record is kept here
    // for the inflight map. Blocks need no such copy, since their data is shared through the
    // pointer.
    std::vector<std::pair<std::string, std::optional<PlayerRecord>>> players;
    for (auto& [name, rec] : pending_players_) {
        if (rec) batch.players.push_back(*rec);
        else batch.removed_players.push_back(name);
        players.emplace_back(name, std::move(rec));
    }
    pending_players_.clear();
    SharedBlocks blocks;
    blocks.reserve(pending_blocks_.size());
    for (auto& [key, entry] : pending_blocks_) blocks.emplace_back(entry.first, std::move(entry.second));
    pending_blocks_.clear();
    if (batch.empty() && blocks.empty()) return;

    // Until the save thread has committed this job, loads are served from
    // these copies, so a block unloaded and needed again at once is not read
    // back stale from the database.
    std::uint64_t job = saver_->submit(std::move(batch), blocks);
    last_job_ = job;
    // The job number is known once submit() has returned. A newer job overwrites the older entry
    // for the same block, so the older job becoming durable does not drop the newer copy.
    for (auto& [pos, data] : blocks) inflight_blocks_[block_key(pos)] = {job, data};
    for (auto& [name, rec] : players) inflight_players_[name] = {job, std::move(rec)};
}

Result<void> WorldStore::save_and_wait() {
    save_round();
    Result<void> st = saver_->flush();
    log_save_errors();
    prune_inflight();
    return st;
}

// A copy may go once its job number is at or below the durable one: with durable at 7, the copies
// of jobs 6 and 7 are dropped and those of job 8 stay. Loads then read such blocks and players
// from the database.
void WorldStore::prune_inflight() {
    std::uint64_t durable = saver_->durable();
    std::erase_if(inflight_blocks_, [&](const auto& e) { return e.second.first <= durable; });
    std::erase_if(inflight_players_, [&](const auto& e) { return e.second.first <= durable; });
}

void WorldStore::log_save_errors() {
    for (const auto& err : saver_->take_errors())
        if (log_) log_(LogLevel::error, "Saving the world failed (kept in memory, retried at the next save): " + err.message);
}

}  // namespace engine::storage
