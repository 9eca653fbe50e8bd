/*
 * Shares out indexed work between the calling thread and a fixed set of sleeping threads. for_each
 * publishes a round under the mutex and raises the generation number; the threads that wake enter
 * run_lane, as the caller does, and the lanes claim chunks from one atomic counter until it
 * reaches the count. The last thread to leave wakes the caller, which clears the round and
 * rethrows a stored failure. The round's fields are shared, so one for_each must return before
 * another starts.
 */
#include "engine/net/step_workers.h"

#include <algorithm>
#include <utility>

#include <pthread.h>
#include <time.h>

namespace engine::net {

int default_step_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    // Five cores give (5 + 3) / 4 = 2 lanes; a core count of 0, meaning unknown, is raised to 1.
    return std::clamp(static_cast<int>((cores + 3) / 4), 1, 8);
}

StepWorkers::StepWorkers(int lanes) {
    const int threads = std::max(0, lanes - 1);
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { thread_main(static_cast<unsigned>(i) + 1); });
}

double StepWorkers::cpu_seconds() const {
    double total = 0;
    for (const std::thread& t : threads_) {
        clockid_t clock{};
        timespec ts{};
        if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &clock) == 0 &&
            clock_gettime(clock, &ts) == 0)
            total += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    return total;
}

StepWorkers::~StepWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that a thread about to sleep cannot miss the wake-up.
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void StepWorkers::run_lane(unsigned lane) {
    try {
        for (;;) {
            // Each claim is a distinct range: with 10 indices in chunks of 4, the lanes get 0-3,
            // 4-7 and 8-9, and a claim starting at 12 ends the loop.
            const std::size_t begin = next_.fetch_add(chunk_, std::memory_order_relaxed);
            if (begin >= count_) break;
            const std::size_t end = std::min(count_, begin + chunk_);
            for (std::size_t i = begin; i < end; ++i) (*work_)(i, lane);
        }
    } catch (...) {
        // The rest of the indices are left to the other lanes.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
    }
}

void StepWorkers::thread_main(unsigned lane) {
    pthread_setname_np(pthread_self(), kStepWorkerThreadName);
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing generations lets a thread that was not yet waiting at the notify still
            // join the round.
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        run_lane(lane);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --busy_ == 0;
        }
        if (last) done_.notify_one();
    }
}

void StepWorkers::for_each(std::size_t n, std::size_t chunk,
                           const std::function<void(std::size_t, unsigned)>& work) {
    if (n == 0) return;
    chunk = std::max<std::size_t>(1, chunk);
    // Too little for a second lane: no thread is woken.
    if (threads_.empty() || n <= chunk) {
        for (std::size_t i = 0; i < n; ++i) work(i, 0);
        return;
    }
    {
        // The round's fields are written under the lock the threads take to
        // see the new generation: they read them after it.
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        count_ = n;
        chunk_ = chunk;
        next_.store(0, std::memory_order_relaxed);
        failure_ = nullptr;
        busy_ = static_cast<unsigned>(threads_.size());
        ++generation_;
    }
    start_.notify_all();
    run_lane(0);
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Threads that found no index left count too: none may still be reading the round's fields
        // when they are reset.
        done_.wait(lock, [&] { return busy_ == 0; });
        work_ = nullptr;
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace engine::net
