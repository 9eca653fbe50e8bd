#pragma once
// The server's figures for monitoring, in the Prometheus text format
// (served at /metrics, documented in docs/administration.md). Made on the
// game thread between steps from what the engine, the network and storage
// count; the step-time histogram is fed by the server loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

class NetServer;
class NetGame;

// Seconds per server step in fixed buckets (cumulative when written). The
// bounds are close together around a quarter of the usual step (12.5 ms of
// 50), so that a percentile read from them is near the truth there.
class StepHistogram {
public:
    static constexpr std::array<double, 17> kBounds = {0.001,  0.0025, 0.005, 0.0075, 0.01, 0.0125,
                                                       0.015,  0.02,   0.025, 0.0375, 0.05, 0.075,
                                                       0.1,    0.25,   0.5,   1.0,    2.5};
    // The last this many steps make the recent maximum.
    static constexpr std::size_t kRecent = 256;
    void observe(double seconds);
    std::uint64_t count() const { return count_; }
    double sum() const { return sum_; }
    // Steps that took at most kBounds[i] seconds.
    std::uint64_t at_most(std::size_t i) const;
    // The longest of the last kRecent steps, seconds.
    double recent_max() const;

private:
    std::array<std::uint64_t, kBounds.size()> buckets_{};   // not cumulative
    std::uint64_t count_ = 0;
    double sum_ = 0;
    std::array<float, kRecent> recent_{};
};

// Everything the text reads; pointers may be null (no network).
struct MetricsSources {
    Engine* engine = nullptr;
    const NetServer* net = nullptr;
    const NetGame* net_game = nullptr;
    const StepHistogram* steps = nullptr;
};

std::string metrics_text(const MetricsSources& sources);

}  // namespace engine::net
