#pragma once
// The server log: "YYYY-MM-DD HH:MM:SS: LEVEL[Server]: line" to "debug.txt"
// in the world directory and to standard error (never standard output).
// Tests can keep every line in memory as well.
//
// An error, warning or deprecation notice that repeats word for word (a
// package callback failing every step) is written once per window of
// `set_repeat_window` seconds (10 by default); when its window ends the count
// of the copies left out follows as "{line} (repeated N more times in the
// last S s)". Action lines, the record of what players did, are all written.

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/types.h"

namespace engine {

// "ERROR", "ACTION"...; "" for the level-less line.
const char* log_level_label(tolvane::LogLevel level);
// "error", "action"...; "none" for the level-less line.
const char* log_level_name(tolvane::LogLevel level);
// Reads a level name as written in settings; nothing when unknown.
std::optional<tolvane::LogLevel> parse_log_level(const std::string& name);

class Log {
public:
    Log() = default;
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Appends to this file from now on (closing any earlier one).
    tolvane::Result<void> open_file(const std::filesystem::path& path);
    void close_file();
    void set_stderr(bool enabled) { to_stderr_ = enabled; }
    // Lines more detailed than this level go only to the in-memory capture.
    void set_max_level(tolvane::LogLevel level) { max_level_ = level; }
    void set_capture(bool enabled) { capture_ = enabled; }
    // Seconds within which a repeated error line is counted rather than
    // written again; 0 writes every copy.
    void set_repeat_window(double seconds);
    // The clock the window is measured by, in seconds (for tests).
    void set_clock(std::function<double()> clock);

    void write(tolvane::LogLevel level, const std::string& line);
    // Lines logged at `level` since the start, repeats left out of the file
    // included (metrics).
    std::uint64_t count(tolvane::LogLevel level) const;

    // Captured lines (level and text without the prefix), oldest first.
    const std::vector<std::pair<tolvane::LogLevel, std::string>>& captured() const { return captured_; }
    void clear_captured() { captured_.clear(); }

    // The formatted line as written to the file, for a given time.
    static std::string format(tolvane::LogLevel level, const std::string& line, std::time_t when);

private:
    struct Repeat {
        tolvane::LogLevel level;
        std::string line;
        double first;              // when it was last written in full
        std::size_t left_out = 0;  // identical copies since
    };
    bool passes(tolvane::LogLevel level) const;
    void emit(tolvane::LogLevel level, const std::string& line);
    void emit_left_out(const Repeat& r, const std::string& when);
    // Writes the counts of windows that have ended (all of them with `all`).
    void close_repeats(double now, bool all);

    std::mutex mutex_;   // the network and storage threads may log too
    std::FILE* file_ = nullptr;
    bool to_stderr_ = true;
    bool capture_ = false;
    tolvane::LogLevel max_level_ = tolvane::LogLevel::action;
    std::vector<std::pair<tolvane::LogLevel, std::string>> captured_;
    double repeat_window_ = 10;
    std::function<double()> clock_;
    std::vector<Repeat> repeats_;   // a few recent error lines
    std::array<std::atomic<std::uint64_t>, 16> counts_{};
};

}  // namespace engine
