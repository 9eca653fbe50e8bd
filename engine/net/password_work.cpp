/*
 * Runs password jobs on worker threads and hands the results back to the game thread. submit()
 * queues a job, a worker in run() hashes or checks it with the lock released, and take_finished()
 * collects what is done. mutex_ guards both lists and the stop flag, while in_progress_ belongs to
 * the game thread alone.
 */
#include "engine/net/password_work.h"

#include <algorithm>
#include <utility>

namespace engine::net {

PasswordWork::PasswordWork(PasswordCost cost, int threads, std::size_t max_queued)
    : cost_(cost), max_queued_(max_queued) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { run(); });
}

PasswordWork::~PasswordWork() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

bool PasswordWork::submit(PasswordJob job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() >= max_queued_) return false;
        queue_.push_back(std::move(job));
    }
    ++in_progress_;
    wake_.notify_one();
    return true;
}

std::vector<PasswordResult> PasswordWork::take_finished() {
    std::vector<PasswordResult> out;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(finished_);
    }
    // A job counts as in progress until it is collected here, not until its hash is done.
    in_progress_ -= out.size();
    return out;
}

void PasswordWork::run() {
    for (;;) {
        PasswordJob job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Jobs still waiting are dropped at shutdown; one being hashed runs to its end before
            // the destructor's join returns.
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        PasswordResult r;
        r.peer = job.peer;
        r.name = std::move(job.name);
        r.new_account = !job.stored;
        if (job.stored) r.matches = verify_password(*job.stored, job.plain);
        else r.hash = hash_password(job.plain, cost_);
        std::fill(job.plain.begin(), job.plain.end(), '\0');
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.push_back(std::move(r));
    }
}

}  // namespace engine::net
