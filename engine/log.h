#pragma once
// The server log: "YYYY-MM-DD HH:MM:SS: LEVEL[Server]: line" to "debug.txt"
// in the world directory and to standard error (never standard output).
// Tests can keep every line in memory as well.

#include <cstdio>
#include <filesystem>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/status.h"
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
    Status open_file(const std::filesystem::path& path);
    void close_file();
    void set_stderr(bool enabled) { to_stderr_ = enabled; }
    // Lines more detailed than this level go only to the in-memory capture.
    void set_max_level(tolvane::LogLevel level) { max_level_ = level; }
    void set_capture(bool enabled) { capture_ = enabled; }

    void write(tolvane::LogLevel level, const std::string& line);

    // Captured lines (level and text without the prefix), oldest first.
    const std::vector<std::pair<tolvane::LogLevel, std::string>>& captured() const { return captured_; }
    void clear_captured() { captured_.clear(); }

    // The formatted line as written to the file, for a given time.
    static std::string format(tolvane::LogLevel level, const std::string& line, std::time_t when);

private:
    bool passes(tolvane::LogLevel level) const;

    std::mutex mutex_;   // the network and storage threads may log too
    std::FILE* file_ = nullptr;
    bool to_stderr_ = true;
    bool capture_ = false;
    tolvane::LogLevel max_level_ = tolvane::LogLevel::action;
    std::vector<std::pair<tolvane::LogLevel, std::string>> captured_;
};

}  // namespace engine
