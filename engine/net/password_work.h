#pragma once
// Password hashing for logins, on worker threads of its own: an Argon2id
// hash takes tens of milliseconds and 64 MiB, which the game thread must not
// wait for. The game thread hands in a job and takes the finished ones
// between steps; a login completes when its hash does.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/password_hash.h"

namespace engine::net {

struct PasswordJob {
    std::uint32_t peer = 0;
    std::string name;
    std::string plain;
    // Checked against this stored hash; when absent, a new hash of `plain` is made.
    std::optional<std::string> stored;
};

struct PasswordResult {
    std::uint32_t peer = 0;
    std::string name;
    bool new_account = false;
    bool matches = false;              // a check: whether the password was right
    std::optional<std::string> hash;   // a new account: the hash, nothing when hashing failed
};

class PasswordWork {
public:
    PasswordWork(PasswordCost cost, int threads, std::size_t max_queued);
    ~PasswordWork();
    PasswordWork(const PasswordWork&) = delete;
    PasswordWork& operator=(const PasswordWork&) = delete;

    // False when too many jobs wait already.
    bool submit(PasswordJob job);
    // The jobs finished since the last call.
    std::vector<PasswordResult> take_finished();
    // Jobs handed in and not yet taken back.
    std::size_t in_progress() const { return in_progress_; }

private:
    void run();

    const PasswordCost cost_;
    const std::size_t max_queued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<PasswordJob> queue_;          // guarded by mutex_
    std::vector<PasswordResult> finished_;   // guarded by mutex_
    bool stopping_ = false;                  // guarded by mutex_
    std::size_t in_progress_ = 0;            // game thread only
    std::vector<std::thread> threads_;
};

}  // namespace engine::net
