#pragma once
// The bytes a client is sent a second ("client_bytes_per_second"). Over its
// budget, the moves of objects beyond the full-rate range wait (the object
// replicator sends each held move at the object's first turn after the
// client is back within it, so the last position still arrives); what else
// the client is sent goes on as before, and the hard limits that drop a
// client that does not read ("Too slow") stay as they are.
//
// The network threads count the bytes queued for each connection; the game
// thread reads the count once a step (a hand-over behind at most) and fills
// the budget with the server's time (Engine::uptime).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine::net {

class ByteBudget {
public:
    // Game thread, once a step before the client's updates: takes what was
    // queued for it since the last call (`queued_total`, the running count)
    // at `now` seconds. A budget holds a second's worth; 0 means none.
    void update(std::uint64_t queued_total, double now, double bytes_per_second) {
        if (!(bytes_per_second > 0)) {
            over_ = false;
            return;
        }
        if (!started_) {
            started_ = true;
            tokens_ = bytes_per_second;
            last_ = now;
        }
        const double dt = std::max(0.0, now - last_);
        last_ = now;
        const std::uint64_t spent = queued_total >= seen_ ? queued_total - seen_ : 0;
        seen_ = queued_total;
        tokens_ = std::min(bytes_per_second, tokens_ + dt * bytes_per_second) - static_cast<double>(spent);
        over_ = tokens_ < 0;
    }
    // Far objects' moves wait.
    bool over() const { return over_; }

private:
    bool started_ = false;
    bool over_ = false;
    double tokens_ = 0;
    double last_ = 0;
    std::uint64_t seen_ = 0;
};

// The running count of the bytes queued for a connection: written by its
// network thread, read by the game thread.
using QueuedBytes = std::shared_ptr<const std::atomic<std::uint64_t>>;

}  // namespace engine::net
