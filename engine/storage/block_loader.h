#pragma once
// The block loader: a thread that reads map blocks from the database and
// decodes them, so that a player walking into stored ground does not make
// the game thread wait for the disk. The game thread asks for blocks and
// takes what was read at the start of a step; whether a result is still
// current (saved or deleted meanwhile) is the world store's to judge.
//
// It reads through the database's own read connection, which is safe from
// any thread (a read made on the game thread meanwhile waits for this one).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/world_database.h"

namespace engine::storage {

// One block as the loader found it.
struct LoadedBlock {
    enum class Status { absent, loaded, corrupt, error };
    BlockPos pos;
    Status status = Status::absent;
    BlockData data;        // when loaded
    std::string message;   // why, when corrupt or failed
};

class BlockLoader {
public:
    explicit BlockLoader(WorldDatabase& db);
    ~BlockLoader();   // drops what is queued, finishes the read under way
    BlockLoader(const BlockLoader&) = delete;
    BlockLoader& operator=(const BlockLoader&) = delete;

    // Queues a read; the caller asks once per block (the store keeps count).
    void request(BlockPos pos);
    // Every block read since the last call, in the order asked for.
    std::vector<LoadedBlock> take_finished();
    // Asked for and not yet taken.
    std::size_t outstanding() const;
    // Waits until every queued read is done (tests, shutdown).
    void wait_idle();
    // Reads made by the loader's thread so far.
    std::uint64_t reads() const;

private:
    void run();

    WorldDatabase& db_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<BlockPos> queue_;
    std::vector<LoadedBlock> finished_;
    std::size_t outstanding_ = 0;
    bool busy_ = false, stop_ = false;
    std::uint64_t reads_ = 0;
    std::thread thread_;
};

}  // namespace engine::storage
