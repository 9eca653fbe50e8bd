#pragma once
// Worker threads that generate chunks. The game thread asks for chunks ahead
// of need (around players) and takes the finished volumes between steps;
// when a rule needs a chunk at once, wait_for generates it on the spot or
// waits for the worker already building it. A chunk is built once: a request
// for one that is queued, being built or finished and not yet taken is
// refused. The volumes depend only on the chunk and the generator, so the
// number of workers changes nothing in the world.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/mapgen/mapgen.h"

namespace engine {

class ChunkWorkers {
public:
    // `threads` workers (at least one).
    explicit ChunkWorkers(int threads);
    ~ChunkWorkers();
    ChunkWorkers(const ChunkWorkers&) = delete;
    ChunkWorkers& operator=(const ChunkWorkers&) = delete;

    int threads() const { return static_cast<int>(workers_.size()); }
    // Queues a chunk; false when it is queued, being built or finished already.
    bool request(ChunkPos c, const Mapgen& gen, std::shared_ptr<const MapgenContent> content);
    // The finished chunks, oldest first.
    std::vector<std::unique_ptr<ChunkVolume>> take_finished();
    // The chunk if it was requested: built here at once when no worker has
    // started on it, else waited for. Null when it was never requested.
    std::unique_ptr<ChunkVolume> wait_for(ChunkPos c);
    // Chunks queued or being built.
    std::size_t pending() const;

private:
    struct Key {
        int x, y, z;
        bool operator<(const Key& o) const { return std::tie(x, y, z) < std::tie(o.x, o.y, o.z); }
    };
    struct Job {
        ChunkPos pos;
        const Mapgen* gen;
        std::shared_ptr<const MapgenContent> content;
    };
    enum class State { queued, building, done };
    static Key key(ChunkPos c) { return {c.x, c.y, c.z}; }
    void run();

    mutable std::mutex mutex_;
    std::condition_variable work_, finished_;
    std::deque<Job> queue_;
    std::map<Key, State> state_;
    std::map<Key, std::unique_ptr<ChunkVolume>> done_;
    std::vector<Key> done_order_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace engine
