#pragma once
// The code profiler: the time spent in each registered callback (hooks,
// active block modifiers, timers, chat commands), attributed to the package
// that registered it, measured with the host's microsecond clock, and a
// readable report of it grouped by package.
//
// While it measures, the profiler is the core's call timer: the hook lists,
// the engine's modifier runner, the timer step and the dispatcher bracket
// each call with enter/leave. While it is stopped the slot is empty and a
// call costs one pointer test. Calls nest (a globalstep runs timers, a chat
// hook runs a command): each figure has the total time of its calls and the
// self time, which leaves out the measured calls made inside, so the self
// times of all callbacks add up to the measured time without counting twice.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/profiling.h"

namespace tolvane {

class Core;

class Profiler final : public CallTimer {
public:
    explicit Profiler(Core& core) : core_(core) {}
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;
    // The per-package profiling module ("mod_profiling"): measuring starts at once.
    void start();

    // Starts and stops measuring; a stop keeps the figures for the report.
    void begin();
    void end();
    bool running() const { return running_; }
    bool measuring() const { return running_ || always_; }

    // The figures of the last run (or of the running one) as text.
    std::string report() const;
    // Writes the report; nothing on success, else the reason.
    std::optional<std::string> write_report(const std::string& path) const;
    // The report to the log, one line at a time (save_mod_profile).
    void log_report() const;

    // Seconds with microsecond resolution, from the host's clock.
    double clock() const;

    // CallTimer
    void enter(const CallbackSite* site) override;
    void leave() override;
    const CallbackSite* current() const override { return frames_.empty() ? nullptr : frames_.back().site; }

    // One callback's figures.
    struct Figure {
        std::string package, callback;   // copied: the site may go away before the report
        std::uint64_t calls = 0;
        std::uint64_t total_us = 0;      // with the measured calls made inside
        std::uint64_t self_us = 0;       // without them
        std::uint64_t max_us = 0;        // longest single call (total)
    };
    // The figures of the current or last run, unordered.
    std::vector<Figure> figures() const;

private:
    struct Frame {
        const CallbackSite* site;
        std::uint64_t start_us;
        std::uint64_t inner_us;   // measured calls made inside
        std::uint64_t run;        // calls begun in an earlier run are not counted
    };
    void attach();
    void detach();

    Core& core_;
    bool running_ = false;
    bool always_ = false;   // per-package profiling: measuring all the time
    std::uint64_t run_ = 0;
    std::uint64_t started_us_ = 0, stopped_us_ = 0;
    std::vector<Frame> frames_;
    std::unordered_map<const CallbackSite*, Figure> figures_;
};

}  // namespace tolvane
