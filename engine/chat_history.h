#pragma once
// The chat lines a player received, newest last, at most a fixed number: a
// ring of shared lines, so a line sent to everyone is one text however many
// players keep it, and keeping a line never moves the others.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class ChatHistory {
public:
    explicit ChatHistory(std::size_t capacity = 1000) : capacity_(capacity == 0 ? 1 : capacity) {}

    void push(std::shared_ptr<const std::string> line) {
        if (ring_.size() < capacity_) {
            ring_.push_back(std::move(line));
            return;
        }
        ring_[start_] = std::move(line);   // the oldest line gives way
        start_ = (start_ + 1) % capacity_;
    }
    std::size_t size() const { return ring_.size(); }
    bool empty() const { return ring_.empty(); }
    // The newest line; the history must not be empty.
    const std::string& back() const { return *ring_[(start_ + ring_.size() - 1) % ring_.size()]; }
    // The kept lines, oldest first.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        out.reserve(ring_.size());
        for (std::size_t i = 0; i < ring_.size(); ++i) out.push_back(*ring_[(start_ + i) % ring_.size()]);
        return out;
    }

private:
    std::size_t capacity_;
    std::size_t start_ = 0;   // index of the oldest line once the ring is full
    std::vector<std::shared_ptr<const std::string>> ring_;
};

}  // namespace engine
