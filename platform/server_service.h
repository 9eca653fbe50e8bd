#pragma once
// The server itself: settings, the log and standard output, clocks and random
// numbers, the loaded packages, the time of day, status and shutdown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/package.h"
#include "platform/result.h"
#include "platform/types.h"

namespace tolvane {

class ServerService {
public:
    // --- settings ("tolvane.conf") ---
    virtual std::optional<std::string> setting_get(const std::string& name) const = 0;  // nothing when absent
    virtual bool setting_get_bool(const std::string& name, bool fallback = false) const = 0;  // "true"/"1"/"yes"
    // Saved on shutdown. Refused, saying why, for a name that is not a plain
    // word, a line break in the value, or a value its setting does not take.
    virtual Result<void> setting_set(const std::string& name, const std::string& value) = 0;

    // --- log and standard output ---
    virtual void log(LogLevel level, const std::string& line) = 0;   // to "debug.txt" and standard error
    virtual void print(const std::string& line) = 0;                 // to the server's standard output

    // --- clocks and random numbers ---
    virtual double clock_ms() const = 0;          // processor time of the process, milliseconds
    virtual std::int64_t time_now() const = 0;    // system time, seconds since the epoch
    virtual std::uint64_t clock_us() const = 0;   // monotonic microseconds (profiler)
    virtual double random_unit() = 0;             // uniform in [0, 1)
    virtual int random_int(int lo, int hi) = 0;   // uniform whole number in [lo, hi]

    // --- the world and its packages ---
    virtual bool is_singleplayer() const = 0;                         // --singleplayer was given
    virtual std::string world_path() const = 0;                       // the world directory
    virtual std::vector<std::string> get_modnames() const = 0;        // loaded packages, load order
    virtual std::optional<std::string> get_modpath(const std::string& package) const = 0;  // its directory
    virtual const PackageInfo* get_package(const std::string& name) const = 0;   // null when not present
    virtual std::string get_current_modname() const = 0;              // the package loading now, or ""

    // --- time of day, status, shutdown ---
    virtual double get_timeofday() const = 0;                         // 0..1, 0.5 is noon
    virtual void set_timeofday(double fraction) = 0;                  // 0..1
    virtual std::string get_server_status() const = 0;                // one line of status text
    virtual void request_shutdown(const std::string& message = {}) = 0;   // the server stops after this step

protected:
    ~ServerService() = default;
};

}  // namespace tolvane
