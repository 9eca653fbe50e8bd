#pragma once
// The options of tolvane-load (bot/load_main.cpp), the load driver: many bot
// connections from a few threads against a running server, and the figures
// it reports. Kept apart from the program so that they can be tested.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/result.h"

namespace bot {

struct LoadOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;          // required
    int bots = 0;                    // required
    double seconds = 60;             // measured, after the warm-up
    double warmup = 15;              // seconds after every bot logged in, not measured (longer
                                     // than the 256 steps of the server's recent longest step)
    int threads = 4;                 // the driver's I/O threads
    double logins_per_second = 100;  // bots connect at this rate
    int server_pid = 0;              // 0: the server's processor time and memory are not read
    int drop_every = 5;              // each bot drops a dirt item every this many cycles of a second
                                     // and picks it up again; 0: never
    double report_every = 0;         // seconds: the figures of each such stretch of the window (0: none)
    double settle = 5;               // seconds after the measured window for the last pick-ups and
                                     // inventories before the items are counted
    std::string name_prefix = "load";
    std::string password = "pw";
    bool help = false;
};

extern const char* const kLoadUsage;

// Reads the command line (without the program's name); the error names the
// option and what was wrong with it.
tolvane::Result<LoadOptions> parse_load_options(const std::vector<std::string>& args);

// The value below which a share `q` (0..1) of the samples lie (0 for none).
double percentile(std::vector<double> samples, double q);

// The samples of a Prometheus text (`/metrics`): "name{labels}" -> value.
std::map<std::string, double> parse_metrics(const std::string& text);

// Seconds below which a share `q` of the observations of a cumulative
// histogram lie, interpolated within the bucket (as Prometheus does):
// `buckets` are (upper bound, count at most it), ascending, +Inf last.
double histogram_quantile(const std::vector<std::pair<double, double>>& buckets, double q);

}  // namespace bot
