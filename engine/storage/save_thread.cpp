/*
 * Merges queued jobs into one batch and writes it on a worker thread, so submit() costs its caller
 * only a short lock. run() takes the whole queue, encodes and writes it with mutex_ released, then
 * publishes the outcome through durable_, errors_ and failed_. wake_ rouses the worker for jobs,
 * retries and stopping, and done_ rouses flush() after a round.
 */
#include "engine/storage/save_thread.h"

#include <chrono>

#include "engine/file_util.h"
#include "engine/storage/block_codec.h"

namespace engine::storage {

// thread_ is the last member, so the mutex, queue and counters exist before run() touches them.
SaveThread::SaveThread(WorldDatabase& db) : db_(db), thread_([this] { run(); }) {}

SaveThread::~SaveThread() {
    (void)flush();   // a failed round is in take_errors() like any other
    {
        // Set only after flush(), and run() still empties the queue before it heeds the flag. A
        // batch that failed is not tried again here, since retry_ is clear.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t SaveThread::submit(WriteBatch batch, SharedBlocks blocks) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
        queue_.push_back(Job{id, std::move(batch), std::move(blocks)});
    }
    wake_.notify_all();
    return id;
}

std::uint64_t SaveThread::durable() const {
    std::lock_guard lock(mutex_);
    return durable_;
}

Result<void> SaveThread::flush() {
    std::unique_lock lock(mutex_);
    // With jobs 1 to 3 submitted next_id_ is 4, so target is 3; before the first submit it is 0,
    // which durable_ already meets.
    const std::uint64_t target = next_id_ - 1;
    const std::uint64_t start = attempts_;
    if (durable_ >= target) return {};
    last_error_.reset();
    // A kept batch alone does not wake the worker, so without this flag an empty queue would leave
    // the wait below hanging.
    if (failed_) retry_ = true;
    wake_.notify_all();
    done_.wait(lock, [&] {
        if (durable_ >= target) return true;
        // An attempt made after this flush began, covering every job up to
        // the target, failed: report it instead of waiting forever.
        return attempts_ > start && !in_round_ && queue_.empty() && !retry_ && failed_ && failed_up_to_ >= target;
    });
    if (durable_ >= target) return {};
    return last_error_.value_or(Error{"saving failed"});
}

std::vector<Error> SaveThread::take_errors() {
    std::lock_guard lock(mutex_);
    return std::exchange(errors_, {});
}

SaveThread::Stats SaveThread::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

void SaveThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty() || retry_; });
        if (queue_.empty() && !retry_) return;   // stopping with nothing left
        in_round_ = true;
        retry_ = false;
        std::vector<Job> jobs(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
        queue_.clear();
        // The failed round goes first, so newer jobs win over it.
        WriteBatch batch = failed_ ? std::move(*failed_) : WriteBatch{};
        // Moving out of *failed_ leaves the optional engaged, so this test still sees it until the
        // reset below.
        std::uint64_t up_to = failed_ ? failed_up_to_ : durable_;
        failed_.reset();
        lock.unlock();
        const auto began = std::chrono::steady_clock::now();

        for (auto& job : jobs) {
            for (auto& [pos, data] : job.blocks) job.batch.blocks.emplace_back(pos, encode_block(*data));
            job.blocks.clear();
            batch.merge(std::move(job.batch));
            up_to = job.id;
        }
        // A batch with nothing for the database counts as a success, so its job numbers still
        // become durable.
        Result<void> st = batch.holds_data() ? db_.write(batch) : Result<void>{};
        std::optional<Error> file_error;
        if (st && batch.after_commit) {
            const auto& f = *batch.after_commit;
            if (auto written = write_file_atomic(f.path, f.content); !written)
                file_error = Error{f.path.filename().string() + " was not written: " + written.error().message};
        }

        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        lock.lock();
        ++attempts_;
        stats_.rounds += 1;
        stats_.seconds += took;
        if (!st) stats_.failed += 1;
        in_round_ = false;
        if (st) {
            durable_ = up_to;
            // The next round writes the file again; the map is safe.
            if (file_error) errors_.push_back(std::move(*file_error));
        } else {
            errors_.push_back(st.error());
            last_error_ = st.error();
            // Its blocks are already encoded, so a retry only has to write them.
            failed_ = std::move(batch);
            failed_up_to_ = up_to;
        }
        done_.notify_all();
    }
}

}  // namespace engine::storage
