#pragma once
// The code profiler: the time spent in each registered callback (hooks,
// active block modifiers, chat commands), measured with the host's
// microsecond clock, and a readable report of it.
//
// Callbacks are wrapped once, the first time the profiler starts; a wrapped
// callback costs one flag test while the profiler is stopped.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class Core;
struct HookTimer;

class Profiler {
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

    // Adds one measured call (also used by the wrappers).
    void record(const std::string& package, const std::string& callback, std::uint64_t micros);

    // Seconds with microsecond resolution, from the host's clock.
    double clock() const;

private:
    struct Figure {
        std::uint64_t calls = 0;
        std::uint64_t total_us = 0;
        std::uint64_t max_us = 0;
    };
    void instrument();

    Core& core_;
    bool running_ = false;
    bool instrumented_ = false;
    bool always_ = false;   // per-package profiling: measuring all the time
    std::uint64_t started_us_ = 0, stopped_us_ = 0;
    std::map<std::pair<std::string, std::string>, Figure> figures_;
    std::vector<std::unique_ptr<HookTimer>> timers_;
};

}  // namespace tolvane
