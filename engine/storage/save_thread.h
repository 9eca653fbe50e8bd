#pragma once
// The save thread: the game thread hands it what changed (blocks still as
// plain data, so compression happens here, not in the server step) and it
// writes all that is queued as one transaction. A failed round is kept and
// retried with the next one, so a full disk loses nothing still in memory.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/world_database.h"

namespace engine::storage {

// Blocks shared with the in-memory copies that serve loads meanwhile.
using SharedBlocks = std::vector<std::pair<BlockPos, std::shared_ptr<const BlockData>>>;

class SaveThread {
public:
    explicit SaveThread(WorldDatabase& db);
    ~SaveThread();   // writes what is queued (one attempt), then stops
    SaveThread(const SaveThread&) = delete;
    SaveThread& operator=(const SaveThread&) = delete;

    // Queues `batch` plus `blocks` to encode first. Returns at once with the
    // job's number; numbers rise by one per job.
    std::uint64_t submit(WriteBatch batch, SharedBlocks blocks = {});

    // Every job up to this number is committed to the database.
    std::uint64_t durable() const;

    // Waits until everything submitted so far is committed, or one attempt
    // at it failed; gives that failure.
    Result<void> flush();

    // Errors of rounds since the last call, for the game thread to log.
    std::vector<Error> take_errors();

    // Rounds written (or tried) so far and the time they took (metrics).
    struct Stats {
        std::uint64_t rounds = 0;
        std::uint64_t failed = 0;
        double seconds = 0;
    };
    Stats stats() const;

private:
    struct Job {
        std::uint64_t id;
        WriteBatch batch;
        SharedBlocks blocks;
    };
    void run();

    WorldDatabase& db_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> queue_;
    std::optional<WriteBatch> failed_;   // encoded, waiting for a retry
    std::uint64_t failed_up_to_ = 0;
    std::vector<Error> errors_;
    std::optional<Error> last_error_;
    Stats stats_;
    std::uint64_t next_id_ = 1, durable_ = 0, attempts_ = 0;
    bool in_round_ = false, retry_ = false, stop_ = false;
    std::thread thread_;
};

}  // namespace engine::storage
