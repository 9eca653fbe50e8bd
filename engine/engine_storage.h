#pragma once
// What the engine keeps to tie the live world to its database: the open
// world store, which loaded blocks changed since they were saved, blocks
// whose objects still wait to be activated, the rollback recorder, and the
// last seen position and hit points of each player (for statistics).
// Game thread only; the save thread lives inside the world store.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/map/map_block.h"
#include "engine/services/rollback.h"
#include "engine/storage/world_store.h"

namespace engine {

// The rollback log kept in the world database.
class StoreRollbackBackend : public RollbackBackend {
public:
    explicit StoreRollbackBackend(storage::WorldStore& store) : store_(store) {}
    void record(tolvane::RollbackAction action) override;
    std::vector<tolvane::RollbackAction> near(tolvane::Pos pos, int range, std::int64_t since, int limit) override;
    std::vector<tolvane::RollbackAction> by_actor(const std::string& actor, std::int64_t since) override;

private:
    storage::WorldStore& store_;
};

struct EngineStorage {
    // What a block looked like when it was last handed to the database.
    struct Saved {
        std::uint32_t revision = 0;
        std::uint64_t meta_revisions = 0;
        std::uint64_t objects_hash = 0;
    };

    std::unique_ptr<storage::WorldStore> store;
    std::unique_ptr<StoreRollbackBackend> rollback_backend;
    MemoryRollbackBackend memory_rollback;          // until the database is open
    RollbackRecorder rollback{memory_rollback};

    std::unordered_map<BlockPos, Saved, BlockPosHash> saved;
    std::unordered_set<BlockPos, BlockPosHash> to_activate;   // loaded, objects not yet active
    double since_unload_check = 0;
    double unload_timeout = 29;    // seconds unused before a block unloads
    int keep_range = 3;            // blocks around a player that stay loaded

    // Blocks wanted around players are read on the store's loader thread
    // ("storage_load_thread"); false: read on the game thread when needed.
    bool load_thread = true;
    // The block each player stood in when the blocks around it were asked for.
    std::unordered_map<std::string, BlockPos> prefetched_around;
    // Engine::sessions_left_ when the tables by player name were last rid of
    // the players who left (both hold only connected players after a step).
    std::uint64_t prefetched_pruned_at = 0, players_pruned_at = 0;

    struct PlayerTrack {
        tolvane::Pos pos;
        int hp = 0;
    };
    std::unordered_map<std::string, PlayerTrack> players;
};

}  // namespace engine
