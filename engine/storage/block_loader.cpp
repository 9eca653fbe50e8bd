/*
 * Runs one worker thread that takes positions from queue_, reads and decodes each block and leaves
 * the outcome in finished_ until take_finished collects it. The queue, the results and the
 * counters are shared under mutex_, which run() gives up while it reads and decodes or waits.
 * wake_ tells the worker of new work or of stopping; idle_ tells wait_idle that nothing is left to
 * do.
 */
#include "engine/storage/block_loader.h"

#include "engine/storage/block_codec.h"

namespace engine::storage {

// thread_ is declared last, so the mutex, the queue and the flags exist before run() touches them.
BlockLoader::BlockLoader(WorldDatabase& db) : db_(db), thread_([this] { run(); }) {}

BlockLoader::~BlockLoader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void BlockLoader::request(BlockPos pos) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(pos);
        ++outstanding_;
    }
    wake_.notify_one();
}

std::vector<LoadedBlock> BlockLoader::take_finished() {
    std::lock_guard lock(mutex_);
    outstanding_ -= finished_.size();
    return std::exchange(finished_, {});
}

std::size_t BlockLoader::outstanding() const {
    std::lock_guard lock(mutex_);
    return outstanding_;
}

void BlockLoader::wait_idle() {
    std::unique_lock lock(mutex_);
    // busy_ covers the block that has left the queue but is not yet in finished_.
    idle_.wait(lock, [&] { return (queue_.empty() && !busy_) || stop_; });
}

std::uint64_t BlockLoader::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

void BlockLoader::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        const BlockPos pos = queue_.front();
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        // The read and the decoding, the slow parts, outside the lock.
        LoadedBlock out;
        out.pos = pos;
        auto blob = db_.load_block(pos);
        // When neither branch is taken, no blob is stored and the status stays absent.
        if (!blob) {
            out.status = LoadedBlock::Status::error;
            out.message = blob.error().message;
        } else if (blob.value()) {
            auto decoded = decode_block(*blob.value());
            if (decoded) {
                out.status = LoadedBlock::Status::loaded;
                out.data = std::move(decoded).value();
            } else {
                out.status = LoadedBlock::Status::corrupt;
                out.message = decoded.error().message;
            }
        }
        lock.lock();
        ++reads_;
        finished_.push_back(std::move(out));
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace engine::storage
