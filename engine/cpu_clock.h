#pragma once
// The process's processor time, cheap enough to read after every record of
// the timer step. Asking the kernel for it costs about a microsecond (a
// system call), a hundred times a cheap timer; so the kernel is asked only
// when the coarse monotonic clock has moved on (it moves once per kernel
// tick, 1 to 4 ms, and reading it costs a few nanoseconds without a system
// call), and in between the last answer stands. The value never runs ahead
// of the true processor time and lags it by at most what the process spent
// in one tick, so a budget checked with it ends within a tick of its
// deadline. (A cycle counter would refresh more often, but reading it cost
// twice as much on the machines measured: docs/performance.md.)

#include <time.h>

#include <cstdint>

namespace engine {

class CpuClock {
public:
    double now_ms() const {
        const std::uint64_t t = coarse_ns();
        if (t != last_tick_ns_ || !read_once_) {
            last_ms_ = kernel_ms();
            last_tick_ns_ = t;
            read_once_ = true;
        }
        return last_ms_;
    }

    // The true value, from the kernel.
    static double kernel_ms() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    // How far the value may lag: one tick of the coarse clock, in ms.
    static double resolution_ms() {
        timespec ts{};
        clock_getres(CLOCK_MONOTONIC_COARSE, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }

private:
    static std::uint64_t coarse_ns() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
    }
    mutable std::uint64_t last_tick_ns_ = 0;
    mutable double last_ms_ = 0;
    mutable bool read_once_ = false;
};

}  // namespace engine
