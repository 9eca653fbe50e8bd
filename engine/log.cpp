/*
 * Writes timestamped lines to a file and, if enabled, to stderr, folding repeated errors, warnings
 * and deprecation notices into one line and a later count. write() counts and captures a line,
 * filters it by level, checks it against repeats_ and hands it to emit(). The mutex guards the
 * file, the clock and the repeat list; close_repeats, emit_left_out and emit take no lock
 * themselves and rely on the caller holding it.
 */
#include "engine/log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace engine {

using tolvane::Error;
using tolvane::LogLevel;
using tolvane::Result;

const char* log_level_label(LogLevel level) {
    switch (level) {
    case LogLevel::none: return "";
    case LogLevel::error: return "ERROR";
    case LogLevel::warning: return "WARNING";
    case LogLevel::action: return "ACTION";
    case LogLevel::info: return "INFO";
    case LogLevel::verbose: return "VERBOSE";
    case LogLevel::deprecated: return "DEPRECATED";
    }
    return "";
}

const char* log_level_name(LogLevel level) {
    switch (level) {
    case LogLevel::none: return "none";
    case LogLevel::error: return "error";
    case LogLevel::warning: return "warning";
    case LogLevel::action: return "action";
    case LogLevel::info: return "info";
    case LogLevel::verbose: return "verbose";
    case LogLevel::deprecated: return "deprecated";
    }
    return "none";
}

// Matches the lower-case names exactly, so "warning" is accepted while "WARNING" or an empty
// string gives nothing.
std::optional<LogLevel> parse_log_level(const std::string& name) {
    for (LogLevel l : {LogLevel::none, LogLevel::error, LogLevel::warning, LogLevel::action, LogLevel::info,
                       LogLevel::verbose, LogLevel::deprecated}) {
        if (name == log_level_name(l)) return l;
    }
    return std::nullopt;
}

namespace {

// How detailed a level is: warnings (with or without a label) and deprecation
// notices rank with warnings.
int rank(LogLevel level) {
    switch (level) {
    case LogLevel::error: return 1;
    case LogLevel::none:
    case LogLevel::warning:
    case LogLevel::deprecated: return 2;
    case LogLevel::action: return 3;
    case LogLevel::info: return 4;
    case LogLevel::verbose: return 5;
    }
    return 5;
}

}  // namespace

namespace {

// Distinct repeating lines followed at once; more push out the oldest.
constexpr std::size_t kMaxRepeats = 32;

bool counts_repeats(LogLevel level) {
    return level == LogLevel::error || level == LogLevel::warning || level == LogLevel::deprecated;
}

// A steady clock keeps the repeat window right when the system time is changed.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Log::~Log() { close_file(); }

// Zero turns folding off; negative, infinite and NaN values end up there too.
void Log::set_repeat_window(double seconds) {
    std::lock_guard lock(mutex_);
    repeat_window_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// An empty function brings back the steady clock. The function is called from write() with the
// mutex held.
void Log::set_clock(std::function<double()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

// Appends to an existing file. The previous file is closed first, so after a failure there is no
// log file at all. Pending repeat counts are kept and go to the new file.
Result<void> Log::open_file(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) return Error("cannot open log file " + path.string() + ": " + std::strerror(errno));
    return {};
}

void Log::close_file() {
    std::lock_guard lock(mutex_);
    // Must come before fclose so the pending counts still reach the file. With `all` set, the time
    // passed is not used.
    close_repeats(0, true);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// With a maximum of warning (rank 2), errors and deprecation notices pass, while action (rank 3)
// does not.
bool Log::passes(LogLevel level) const {
    if (max_level_ == LogLevel::none) return false;   // "none" as a maximum silences the log
    return rank(level) <= rank(max_level_);
}

std::string Log::format(LogLevel level, const std::string& line, std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(stamp) + ": " + log_level_label(level) + "[Server]: " + line;
}

// Flushes after each line, so what was logged is not left in the stdio buffer if the process dies.
void Log::emit(LogLevel level, const std::string& line) {
    const std::string text = format(level, line, std::time(nullptr)) + "\n";
    if (file_) {
        std::fputs(text.c_str(), file_);
        std::fflush(file_);
    }
    if (to_stderr_) std::fputs(text.c_str(), stderr);
}

// With left_out at 3 and a window of 60, the line ends in "(repeated 3 more times in the last 60
// s)". Goes straight to emit, so the summary is neither counted, captured nor folded itself.
void Log::emit_left_out(const Repeat& r, const std::string& when) {
    if (r.left_out == 0) return;
    emit(r.level, r.line + " (repeated " + std::to_string(r.left_out) + (r.left_out == 1 ? " more time " : " more times ") +
                      when + ")");
}

void Log::close_repeats(double now, bool all) {
    char window[32];
    std::snprintf(window, sizeof window, "%g", repeat_window_);
    std::erase_if(repeats_, [&](const Repeat& r) {
        // Age runs from the first occurrence, not the latest, so a line that keeps repeating is
        // still reported once per window. With a window of 60 and a first write at 100, the entry
        // stays at 159 and is closed at 160.
        if (!all && now - r.first < repeat_window_) return false;
        emit_left_out(r, all ? std::string("since it was last written") : "in the last " + std::string(window) + " s");
        return true;
    });
}

// Relaxed order is enough, as the counters guard no other data. A level outside the table answers
// 0.
std::uint64_t Log::count(LogLevel level) const {
    const auto i = static_cast<std::size_t>(level);
    return i < counts_.size() ? counts_[i].load(std::memory_order_relaxed) : 0;
}

void Log::write(LogLevel level, const std::string& line) {
    if (const auto i = static_cast<std::size_t>(level); i < counts_.size())
        counts_[i].fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    // Counting and capturing come before the level filter, so lines that are not written out are
    // still seen by both.
    if (capture_) captured_.emplace_back(level, line);
    if (!passes(level)) return;
    if (repeat_window_ > 0 && counts_repeats(level)) {
        const double now = clock_ ? clock_() : steady_seconds();
        // Expired entries go first, so a line whose window has ended is written in full again and
        // starts a new window.
        close_repeats(now, false);
        auto same = std::find_if(repeats_.begin(), repeats_.end(),
                                 [&](const Repeat& r) { return r.level == level && r.line == line; });
        if (same != repeats_.end()) {
            ++same->left_out;
            return;
        }
        if (repeats_.size() >= kMaxRepeats) {
            // New entries are added at the back, so the front is the oldest; its count is written
            // before the entry is lost.
            emit_left_out(repeats_.front(), "since it was last written");
            repeats_.erase(repeats_.begin());
        }
        repeats_.push_back({level, line, now, 0});
    } else if (!repeats_.empty()) {
        // No timer closes the windows, so lines of other levels do it as well; otherwise a count
        // would wait for the next error or warning, or for the file to close.
        close_repeats(clock_ ? clock_() : steady_seconds(), false);
    }
    emit(level, line);
}

}  // namespace engine
