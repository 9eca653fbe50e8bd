#pragma once
// A world's storage as the engine uses it: the locked world directory, the
// database, the save thread and the small tables kept in memory (key-value
// storage, statistics) with their changes written at each save round.
//
// Game thread only, apart from what the save thread and the block loader do
// inside.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/storage/block_loader.h"
#include "engine/storage/save_thread.h"
#include "engine/storage/world_database.h"
#include "engine/storage/world_lock.h"

namespace engine::storage {

struct BlockLoad {
    enum class Status {
        absent,    // never saved: generate it
        loaded,    // `data` holds it
        corrupt,   // the stored blob is damaged: keep the block "not loaded", never overwrite it
        error,     // the database failed; try again later
    };
    Status status = Status::absent;
    BlockData data;
    std::string message;
};

class WorldStore {
public:
    using LogFn = std::function<void(LogLevel, const std::string&)>;
    // Called at each save round for the blocks and players that changed.
    // A block's record is large (its nodes): each is made once, in place,
    // and shared with the save thread as it is.
    using BlockSource = std::function<std::vector<std::pair<BlockPos, std::shared_ptr<const BlockData>>>()>;
    using PlayerSource = std::function<std::vector<PlayerRecord>()>;

    // Locks the world directory and opens its database (as "world.conf" says,
    // or `database` when given). Any failure is the reason start-up stops.
    static Result<std::unique_ptr<WorldStore>> open(const std::string& world_dir, LogFn log,
                                                    std::optional<DatabaseConfig> database = {});
    // Saves everything one last time and waits for the disk.
    ~WorldStore();

    WorldDatabase& database() { return *db_; }
    const std::string& world_dir() const { return world_dir_; }

    // --- map blocks ---
    // Reads a block now, on the calling thread (unless a copy waiting to be
    // written, or an earlier read, answers it).
    BlockLoad load_block(BlockPos pos);
    // Asks for a block to be read on the loader thread; take_loaded() gives
    // it at a later call. False when there is nothing to read: the block is
    // known to be absent or is damaged. Asking again while a read is under
    // way reads it once.
    bool request_block(BlockPos pos);
    // The blocks read since the last call, each as stored at the time of
    // taking: a block saved or deleted while its read was under way is read
    // again (from the copy waiting to be written, when there is one) and
    // comes with a later call. Absent ones are remembered (known_absent),
    // damaged ones logged and kept unloaded like load_block's.
    std::vector<std::pair<BlockPos, BlockData>> take_loaded();
    // Read by either path and found missing, and not saved since.
    bool known_absent(BlockPos pos) const { return absent_.count(block_key(pos)) != 0; }
    bool loading(BlockPos pos) const { return loading_.count(block_key(pos)) != 0; }
    std::size_t loads_in_flight() const { return loading_.size(); }
    // Waits until the loader has read everything asked so far (tests, benchmarks).
    void wait_for_loader() { loader_->wait_idle(); }
    // Blocks read from the database by load_block (on the caller's thread)
    // and by the loader thread.
    std::uint64_t blocks_read_here() const { return reads_here_; }
    std::uint64_t blocks_read_by_loader() const { return loader_->reads(); }
    // Queues a block for the next save round; refused (false) for a block whose
    // stored form is damaged, which stays as it is for the operator.
    bool save_block(BlockPos pos, BlockData data);
    bool save_block(BlockPos pos, std::shared_ptr<const BlockData> data);
    bool is_corrupt(BlockPos pos) const { return corrupt_.count(block_key(pos)) != 0; }
    // Removes blocks from the database now (waits for the write).
    Result<void> delete_blocks(const std::vector<BlockPos>& blocks);
    // Removes the objects stored with every block in the database for which
    // `skip` (the blocks the engine has loaded) is false; nodes and metadata
    // stay. Blocks are read one at a time and rewritten in transactions of a
    // bounded number of blocks, so the world is never held in memory. Waits
    // for the writes; gives the number of objects removed.
    struct ClearedObjects {
        std::size_t objects = 0;
        std::size_t blocks = 0;   // blocks rewritten
    };
    Result<ClearedObjects> clear_stored_objects(const std::function<bool(BlockPos)>& skip);

    // --- players ---
    std::optional<PlayerRecord> load_player(const std::string& name);
    void save_player(PlayerRecord record);      // queued for the next round
    void remove_player(const std::string& name);

    // --- key-value storage: written at the next save round ---
    std::optional<std::string> kv_get(const std::string& key) const;
    void kv_put(const std::string& key, const std::string& value);
    void kv_delete(const std::string& key);

    // --- statistics counters ---
    double stat_get(const std::string& key) const;   // 0 when never counted
    void stat_add(const std::string& key, double amount);
    void stat_set(const std::string& key, double value);
    // Counts one event of `stat` for `player` ("player|STAT|NAME") and for the
    // server ("total|STAT"). Players count several events every step, so the
    // two counters are found once per player and stat and kept.
    void stat_count(const std::string& player, const std::string& stat, double amount);

    // --- the rollback log ---
    void record_action(RollbackAction action);
    // Queries see everything recorded so far (pending actions are written first).
    std::vector<RollbackAction> rollback_near(Pos pos, int range, std::int64_t since, int limit);
    std::vector<RollbackAction> rollback_by_actor(const std::string& actor, std::int64_t since);

    // --- saving ---
    void set_block_source(BlockSource source) { block_source_ = std::move(source); }
    void set_player_source(PlayerSource source) { player_source_ = std::move(source); }
    // A file written by the save thread after each round's commit, with the
    // content `source` gives at the round (the world's clock).
    void set_after_save_file(std::filesystem::path path, std::function<std::string()> source) {
        after_save_path_ = std::move(path);
        after_save_source_ = std::move(source);
    }
    void set_save_interval(double seconds) { save_interval_ = seconds; }
    double save_interval() const { return save_interval_; }
    // Counts time; starts a save round when the interval has passed. Also
    // logs errors the save thread met. True when a round started.
    bool step(double dtime);
    // Collects what changed and hands it to the save thread; returns at once.
    void save_round();
    // A save round, then waits until it is written.
    Result<void> save_and_wait();
    // A round handed to the save thread is not committed yet.
    bool saving() const { return saver_->durable() < last_job_; }
    SaveThread::Stats save_stats() const { return saver_->stats(); }

private:
    WorldStore(std::string world_dir, LogFn log, WorldLock lock, std::unique_ptr<WorldDatabase> db);
    void log_save_errors();
    void prune_inflight();
    void note_absent(std::uint64_t key);
    // Every read under way is taken again; nothing is known absent.
    void forget_reads();
    static constexpr std::size_t kMaxKnownAbsent = 1 << 20;

    std::string world_dir_;
    LogFn log_;
    WorldLock lock_;
    std::unique_ptr<WorldDatabase> db_;
    std::unique_ptr<SaveThread> saver_;

    std::map<std::string, std::string> kv_;
    // Counters by key; an entry never leaves, so its address stays good for
    // the store's life (the kept counters of stat_count rely on it).
    struct StatValue {
        double value = 0;
        bool dirty = false;   // changed since the last save round
    };
    using StatEntry = std::pair<const std::string, StatValue>;
    StatEntry& stat_entry(const std::string& key);
    void stat_changed(StatEntry& entry);
    std::unordered_map<std::string, StatValue> stats_;
    struct PlayerStat {
        std::string stat;
        StatEntry* player;
        StatEntry* total;
    };
    // Per player, the counters stat_count has found (a few stats each).
    std::unordered_map<std::string, std::vector<PlayerStat>> player_stats_;
    // Changes since the last save round.
    std::set<std::string> dirty_kv_;
    std::vector<StatEntry*> dirty_stats_;
    std::vector<RollbackAction> pending_rollback_;
    std::map<std::string, std::optional<PlayerRecord>> pending_players_;   // nothing: removed
    std::map<std::uint64_t, std::pair<BlockPos, std::shared_ptr<const BlockData>>> pending_blocks_;
    // Handed to the save thread, not yet committed: job number and copy.
    std::map<std::uint64_t, std::pair<std::uint64_t, std::shared_ptr<const BlockData>>> inflight_blocks_;
    std::map<std::string, std::pair<std::uint64_t, std::optional<PlayerRecord>>> inflight_players_;
    std::set<std::uint64_t> corrupt_;
    std::unique_ptr<BlockLoader> loader_;
    std::filesystem::path after_save_path_;
    std::function<std::string()> after_save_source_;
    // Blocks asked of the loader, not yet taken: true when saved or deleted
    // since (the read may be older than what is stored now).
    std::map<std::uint64_t, bool> loading_;
    std::vector<LoadedBlock> ready_;          // answered from memory, not yet taken
    std::set<std::uint64_t> absent_;          // not in the database (nor waiting to be written)
    std::uint64_t reads_here_ = 0;
    BlockSource block_source_;
    PlayerSource player_source_;
    double save_interval_ = 5.0;
    double since_save_ = 0;
    std::uint64_t last_job_ = 0;
};

}  // namespace engine::storage
