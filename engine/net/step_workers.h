#pragma once
// A few threads that share out the per-client work of a server step: the
// game thread hands them a range of indices, takes part itself, and goes on
// when every index is done (fork and join inside the step). The threads
// sleep between steps.
//
// What runs on them must not call the game or the engine's services
// (platform/host.h, not thread-safe); each index gets the number of the lane
// running it (0: the game thread), so scratch and counters can be kept per
// lane and merged afterwards.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::net {

// Lanes for this machine: a quarter of its processor cores (rounded up),
// from 1 to 8, as the network threads (the game thread is one of them).
int default_step_workers();

// The name the worker threads carry (at most 15 characters).
inline constexpr const char* kStepWorkerThreadName = "tolvane-netstep";

class StepWorkers {
public:
    // `lanes` - 1 threads (at least none): lane 0 is the caller of for_each.
    explicit StepWorkers(int lanes);
    ~StepWorkers();
    StepWorkers(const StepWorkers&) = delete;
    StepWorkers& operator=(const StepWorkers&) = delete;

    unsigned lanes() const { return static_cast<unsigned>(threads_.size()) + 1; }
    // Processor time the threads (not the caller) have used so far, seconds.
    double cpu_seconds() const;
    // Runs work(i, lane) for every i in [0, n), `chunk` indices at a time
    // taken in turn from a shared counter, and returns when all are done.
    // An exception thrown by `work` is thrown here, on the caller's thread,
    // after the others have finished (the first one only).
    void for_each(std::size_t n, std::size_t chunk, const std::function<void(std::size_t, unsigned)>& work);

private:
    void run_lane(unsigned lane);
    void thread_main(unsigned lane);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::uint64_t generation_ = 0;   // one per for_each; guarded by mutex_
    bool stopping_ = false;
    unsigned busy_ = 0;              // threads still in this round; guarded by mutex_
    // This round's work, set before the threads are woken.
    const std::function<void(std::size_t, unsigned)>* work_ = nullptr;
    std::size_t count_ = 0, chunk_ = 1;
    std::atomic<std::size_t> next_{0};
    std::exception_ptr failure_;     // guarded by mutex_
};

}  // namespace engine::net
