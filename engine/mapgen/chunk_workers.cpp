/*
 * Runs chunk generation on a pool of threads that share one queue, with a single mutex over the
 * queue, the state of each chunk and the finished volumes. A request enters the chunk in the state
 * map and the queue, a worker builds it with the lock released, and the result waits until one of
 * the two taking methods removes it. Taking a chunk also erases its state, after which it can be
 * requested again.
 */
#include "engine/mapgen/chunk_workers.h"

#include <algorithm>

namespace engine {

ChunkWorkers::ChunkWorkers(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i) workers_.emplace_back([this] { run(); });
}

ChunkWorkers::~ChunkWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Queued jobs are dropped, but a worker in the middle of a chunk finishes it before it
        // sees the flag, so the joins below can last one generation.
        queue_.clear();
    }
    work_.notify_all();
    for (auto& t : workers_) t.join();
}

bool ChunkWorkers::request(ChunkPos c, const Mapgen& gen, std::shared_ptr<const MapgenContent> content) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace fails when the key is present in whatever state, which is what refuses
        // duplicates. The job keeps only the generator's address, so the generator must outlive
        // it.
        if (!state_.emplace(key(c), State::queued).second) return false;
        queue_.push_back(Job{c, &gen, std::move(content)});
    }
    work_.notify_one();
    return true;
}

void ChunkWorkers::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // From here wait_for no longer finds the job in the queue and has to wait for this
            // worker.
            state_[key(job.pos)] = State::building;
        }
        auto volume = std::make_unique<ChunkVolume>(job.pos);
        job.gen->generate_chunk(*volume, *job.content);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            state_[key(job.pos)] = State::done;
            done_[key(job.pos)] = std::move(volume);
            done_order_.push_back(key(job.pos));
        }
        finished_.notify_all();
    }
}

std::vector<std::unique_ptr<ChunkVolume>> ChunkWorkers::take_finished() {
    std::vector<std::unique_ptr<ChunkVolume>> out;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Key& k : done_order_) {
        auto it = done_.find(k);
        if (it == done_.end()) continue;   // taken by wait_for
        out.push_back(std::move(it->second));
        done_.erase(it);
        state_.erase(k);
    }
    done_order_.clear();
    return out;
}

std::unique_ptr<ChunkVolume> ChunkWorkers::wait_for(ChunkPos c) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = state_.find(key(c));
    if (it == state_.end()) return nullptr;
    if (it->second == State::queued) {
        // No worker has it yet: build it here rather than wait in line.
        auto job = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.pos == c; });
        Job mine = std::move(*job);
        queue_.erase(job);
        state_.erase(it);
        lock.unlock();
        auto volume = std::make_unique<ChunkVolume>(c);
        mine.gen->generate_chunk(*volume, *mine.content);
        return volume;
    }
    // finished_ is signalled for whichever chunk is done, so the predicate checks for this one
    // after each wake.
    finished_.wait(lock, [&] { return state_[key(c)] == State::done; });
    auto done = done_.find(key(c));
    auto volume = std::move(done->second);
    done_.erase(done);
    state_.erase(key(c));
    return volume;
}

std::size_t ChunkWorkers::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // done_ holds exactly the chunks in state done, so with 5 states and 2 finished volumes, 3 are
    // still pending.
    return state_.size() - done_.size();
}

}  // namespace engine
