#pragma once
// The chat lines a player received, newest last, at most a fixed number.
// Lines said to everyone are kept once, in a numbered log every player's
// history reads from (a crowd of hundreds hears several a step); a line
// for one player is kept in that player's own ring, marked with where in
// the log's order it came.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// Lines said to everyone, numbered from 0, the newest `capacity` kept.
class ChatLog {
public:
    explicit ChatLog(std::size_t capacity = 1000) : ring_(capacity == 0 ? 1 : capacity) {}

    void push(std::shared_ptr<const std::string> line) {
        ring_[next_ % ring_.size()] = std::move(line);
        ++next_;
    }
    // The number the next line will have.
    std::uint64_t next() const { return next_; }
    // The oldest line still kept.
    std::uint64_t first_kept() const { return next_ > ring_.size() ? next_ - ring_.size() : 0; }
    // Line `n`, one of those kept.
    const std::string& at(std::uint64_t n) const { return *ring_[n % ring_.size()]; }
    std::size_t capacity() const { return ring_.size(); }

private:
    std::vector<std::shared_ptr<const std::string>> ring_;
    std::uint64_t next_ = 0;
};

class ChatHistory {
public:
    // `log`: the lines for everyone this player hears from now on (null:
    // none); it must keep at least `capacity` lines and outlive the history.
    explicit ChatHistory(std::size_t capacity = 1000, const ChatLog* log = nullptr)
        : capacity_(capacity == 0 ? 1 : capacity), log_(log), joined_(log ? log->next() : 0) {
        if (log_ && log_->capacity() < capacity_) capacity_ = log_->capacity();
    }

    // A line for this player alone.
    void push(std::shared_ptr<const std::string> line) {
        Own own{log_ ? log_->next() : 0, std::move(line)};
        if (ring_.size() < capacity_) {
            ring_.push_back(std::move(own));
            return;
        }
        ring_[start_] = std::move(own);   // the oldest line gives way
        start_ = (start_ + 1) % capacity_;
    }
    std::size_t size() const {
        const std::uint64_t all = log_lines() + ring_.size();
        return all < capacity_ ? static_cast<std::size_t>(all) : capacity_;
    }
    bool empty() const { return size() == 0; }
    // The newest line; the history must not be empty.
    const std::string& back() const {
        if (ring_.empty() || (log_lines() > 0 && log_->next() - 1 >= own(ring_.size() - 1).after))
            return log_->at(log_->next() - 1);
        return *own(ring_.size() - 1).line;
    }
    // The kept lines, oldest first.
    std::vector<std::string> lines() const {
        // From the newest back: of the log's next line and this player's
        // own, the later one, until `size()` lines are taken.
        std::vector<const std::string*> newest_first;
        const std::size_t n = size();
        newest_first.reserve(n);
        std::uint64_t from_log = log_lines();
        std::size_t from_own = ring_.size();
        while (newest_first.size() < n) {
            const std::uint64_t log_n = log_ ? log_->next() - (log_lines() - from_log) - 1 : 0;
            if (from_log > 0 && (from_own == 0 || log_n >= own(from_own - 1).after)) {
                newest_first.push_back(&log_->at(log_n));
                --from_log;
            } else {
                newest_first.push_back(own(--from_own).line.get());
            }
        }
        std::vector<std::string> out;
        out.reserve(n);
        for (auto it = newest_first.rbegin(); it != newest_first.rend(); ++it) out.push_back(**it);
        return out;
    }

private:
    struct Own {
        std::uint64_t after = 0;   // the log's lines numbered below this came before it
        std::shared_ptr<const std::string> line;
    };
    // The log's lines this player heard that are still kept.
    std::uint64_t log_lines() const {
        if (!log_) return 0;
        const std::uint64_t from = joined_ > log_->first_kept() ? joined_ : log_->first_kept();
        return log_->next() - from;
    }
    // Own line `i`, oldest first.
    const Own& own(std::size_t i) const { return ring_[(start_ + i) % ring_.size()]; }

    std::size_t capacity_;
    const ChatLog* log_;
    std::uint64_t joined_;
    std::size_t start_ = 0;   // index of the oldest own line once the ring is full
    std::vector<Own> ring_;
};

}  // namespace engine
