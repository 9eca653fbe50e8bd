#pragma once
// The storage interface of a world: map blocks, players, key-value storage,
// statistics and the rollback log, one set of tables behind two back ends
// (SQLite embedded in the world directory, PostgreSQL on a server).
//
// Every operation is safe to call from any thread: the game thread reads,
// the save thread writes batches. Failures come back as values; a back end
// never throws past this interface.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/map/block_pos.h"
#include "engine/storage/block_data.h"
#include "platform/result.h"
#include "platform/types.h"

namespace engine::storage {

// Storage speaks in the boundary's value types; every failure is an Error
// saying what was being done and the back end's reason.
using engine::BlockPos;
using tolvane::Error;
using tolvane::LogLevel;
using tolvane::Node;
using tolvane::Pos;
using tolvane::Result;

// What a player keeps between sessions.
struct PlayerRecord {
    std::string name;
    Pos pos;
    double pitch = 0, yaw = 0;        // radians
    int hp = 20;
    int breath = 11;
    int wield_index = 0;
    std::map<std::string, StoredInventoryList> inventory;   // list name -> slots as item strings
    friend bool operator==(const PlayerRecord&, const PlayerRecord&) = default;
};

// One node change in the rollback log.
struct RollbackAction {
    std::int64_t time = 0;   // seconds since the epoch
    std::string actor;       // "player:alice", "liquid", ...
    Pos pos;
    Node oldnode, newnode;
    friend bool operator==(const RollbackAction&, const RollbackAction&) = default;
};

// Everything one save round writes; the database applies it in one
// transaction, so a crash keeps either all of it or none.
struct WriteBatch {
    std::vector<std::pair<BlockPos, std::string>> blocks;   // encoded blobs
    std::vector<BlockPos> deleted_blocks;
    std::vector<PlayerRecord> players;
    std::vector<std::string> removed_players;
    std::vector<std::pair<std::string, std::optional<std::string>>> kv;   // nothing deletes
    std::vector<std::pair<std::string, double>> stats;                   // new values
    std::vector<RollbackAction> rollback;
    // A small file beside the database (the world's clock) written whole
    // once the rest is committed, so that it never runs ahead of the map.
    struct FileWrite {
        std::filesystem::path path;
        std::string content;
    };
    std::optional<FileWrite> after_commit;

    // Anything for the database itself.
    bool holds_data() const {
        return !(blocks.empty() && deleted_blocks.empty() && players.empty() && removed_players.empty() &&
                 kv.empty() && stats.empty() && rollback.empty());
    }
    bool empty() const { return !holds_data() && !after_commit; }
    // Appends `later` so that its entries win over this batch's.
    void merge(WriteBatch&& later);
};

class WorldDatabase {
public:
    virtual ~WorldDatabase() = default;

    // "sqlite3" or "postgresql".
    virtual std::string backend_name() const = 0;

    // --- map blocks (encoded blobs, see block_codec.h) ---
    virtual Result<std::optional<std::string>> load_block(BlockPos pos) = 0;
    virtual Result<std::vector<BlockPos>> list_blocks() = 0;

    // --- players ---
    virtual Result<std::optional<PlayerRecord>> load_player(const std::string& name) = 0;
    virtual Result<std::vector<std::string>> list_players() = 0;

    // --- key-value storage and statistics (read whole at start) ---
    virtual Result<std::map<std::string, std::string>> load_kv() = 0;
    virtual Result<std::map<std::string, double>> load_stats() = 0;

    // --- the rollback log ---
    // Actions within `range` nodes (a cube) of `pos` since `since`, newest
    // first, at most `limit`.
    virtual Result<std::vector<RollbackAction>> rollback_near(Pos pos, int range, std::int64_t since,
                                                              int limit) = 0;
    // Every action of `actor` since `since`, newest first.
    virtual Result<std::vector<RollbackAction>> rollback_by_actor(const std::string& actor,
                                                                  std::int64_t since) = 0;

    // --- writing ---
    virtual Result<void> write(const WriteBatch& batch) = 0;
};

// Where a world's data lives, from the world's "world.conf".
struct DatabaseConfig {
    std::string backend = "sqlite3";       // "sqlite3" or "postgresql"
    std::string sqlite_path;               // for sqlite3: the database file
    std::string pg_connection;             // for postgresql: a libpq connection string
};

// Opens (creating tables on first use) the configured database.
Result<std::unique_ptr<WorldDatabase>> open_database(const DatabaseConfig& config);

// The connection string with any password replaced by "***", for log lines.
std::string redact_connection_string(const std::string& conninfo);

}  // namespace engine::storage
