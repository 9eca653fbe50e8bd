/*
 * Turns the load driver's command line into checked options and does the arithmetic for its
 * figures. parse_load_options reads options with their values, passes the numeric ones through
 * `number` and stops at the first error it meets. parse_metrics turns metrics text into values
 * keyed by series; percentile works on raw samples, while histogram_quantile estimates from bucket
 * counts. None of them keeps state between calls.
 */
#include "bot/lib/load_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace bot {

using tolvane::Error;

// The ranges here are typed by hand and repeat the bounds given to `take` in parse_load_options;
// change them together.
const char* const kLoadUsage =
    "usage: tolvane-load --port P --bots N [options]\n"
    "Drives N bots against a running server: each walks a small circle, places and digs a node\n"
    "and chats once a second, and now and then drops a dirt item and picks it up again; one more\n"
    "bot (the prober) measures the chat round trip. After the warm-up it measures for S seconds,\n"
    "lets the bots pick up what lies about, counts where their dirt is (given = held + placed)\n"
    "and prints one table row (and the figures as key=value).\n"
    "The bots need the privileges teleport and give (default_privs), and the server's /metrics.\n"
    "  --host H               server address (127.0.0.1)\n"
    "  --port P               server port (required)\n"
    "  --bots N               bots, 1 to 20000 (required)\n"
    "  --seconds S            seconds measured (60)\n"
    "  --warmup S             seconds after every bot logged in before measuring (15)\n"
    "  --threads T            the driver's I/O threads, 1 to 64 (4)\n"
    "  --logins-per-second R  bots connect at this rate (100)\n"
    "  --server-pid PID       read the server's processor time, memory and its game thread's\n"
    "                         time on and waiting for a core (Linux /proc)\n"
    "  --drop-every C         each bot drops a dirt item every C seconds and picks it up; 0: never (5)\n"
    "  --settle S             seconds after the window for the last pick-ups and answers before\n"
    "                         the items are counted, 1 to 120 (5)\n"
    "  --report-every S       the figures of each S seconds of the window on stderr; 0: none (0)\n"
    "  --name-prefix NAME     bots are NAME0, NAME1, ... (load)\n"
    "  --password PW          the bots' password (pw)\n";

namespace {

tolvane::Result<double> number(const std::string& option, const std::string& text, double lo, double hi,
                               bool whole) {
    if (text.empty()) return Error(option + " needs a number, not an empty text");
    // strtod sets errno on a range error but does not clear it on success, so an old value must go
    // first.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Stopping short of the end means trailing characters, as in "5s". strtod also reads "nan" and
    // "inf"; NaN has to be refused here, because both range comparisons below would be false for
    // it.
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
        return Error(option + " needs a number, not \"" + text + "\"");
    // Tests the value, not the spelling: "5.0" and "1e3" pass as whole.
    if (whole && v != std::floor(v)) return Error(option + " needs a whole number, not \"" + text + "\"");
    if (v < lo || v > hi) {
        std::ostringstream s;
        s << option << " must be from " << lo << " to " << hi << ", not " << text;
        return Error(s.str());
    }
    return v;
}

}  // namespace

tolvane::Result<LoadOptions> parse_load_options(const std::vector<std::string>& args) {
    LoadOptions o;
    bool have_port = false, have_bots = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Returns before the required options are checked, though an error in an earlier
            // argument still comes first.
            o.help = true;
            return o;
        }
        static const char* const known[] = {"--host", "--port", "--bots", "--seconds", "--warmup", "--threads",
                                            "--logins-per-second", "--server-pid", "--name-prefix", "--password",
                                            "--drop-every", "--settle", "--report-every"};
        // Done before a value is looked for, so an unknown last argument is reported as unknown,
        // not as lacking a value. A new option belongs both in `known` and in the chain below;
        // listed in `known` alone, it would be accepted and ignored.
        if (std::find_if(std::begin(known), std::end(known), [&](const char* k) { return a == k; }) ==
            std::end(known))
            return Error("unknown option \"" + a + "\"");
        if (i + 1 >= args.size()) return Error(a + " needs a value");
        const std::string& v = args[++i];
        auto take = [&](double lo, double hi, bool whole, auto& out) -> tolvane::Result<void> {
            auto n = number(a, v, lo, hi, whole);
            if (!n) return n.error();
            // The bounds are checked before the cast and must fit the field's type: converting a
            // double outside an integer type's range is undefined.
            out = static_cast<std::remove_reference_t<decltype(out)>>(n.value());
            return {};
        };
        tolvane::Result<void> r;
        if (a == "--host") {
            if (v.empty()) return Error("--host needs an address");
            o.host = v;
        } else if (a == "--port") {
            r = take(1, 65535, true, o.port);
            have_port = true;
        } else if (a == "--bots") {
            r = take(1, 20000, true, o.bots);
            have_bots = true;
        } else if (a == "--seconds") {
            r = take(1, 86400, false, o.seconds);
        } else if (a == "--warmup") {
            r = take(0, 3600, false, o.warmup);
        } else if (a == "--threads") {
            r = take(1, 64, true, o.threads);
        } else if (a == "--logins-per-second") {
            r = take(1, 100000, false, o.logins_per_second);
        } else if (a == "--server-pid") {
            r = take(1, std::numeric_limits<int>::max(), true, o.server_pid);
        } else if (a == "--drop-every") {
            r = take(0, 3600, true, o.drop_every);
        } else if (a == "--report-every") {
            r = take(0, 86400, false, o.report_every);
        } else if (a == "--settle") {
            r = take(1, 120, false, o.settle);
        } else if (a == "--name-prefix") {
            // Digits are refused, so in a name such as load12 the number begins where the prefix
            // ends.
            const bool ok = !v.empty() && v.size() <= 12 && std::all_of(v.begin(), v.end(), [](char ch) {
                return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
            });
            if (!ok) return Error("--name-prefix needs 1 to 12 letters or \"_\", not \"" + v + "\"");
            o.name_prefix = v;
        } else if (a == "--password") {
            o.password = v;
        }
        if (!r) return r.error();
    }
    if (!have_port) return Error("--port is required (the server's port)");
    if (!have_bots) return Error("--bots is required (how many bots to drive)");
    return o;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // No interpolation: the index is q times the size, rounded down. Ten samples with q = 0.95
    // give 9.5 and so index 9, the largest; q = 1 gives 10, which the min brings back to 9.
    const double at = std::clamp(q, 0.0, 1.0) * static_cast<double>(v.size());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(at))];
}

std::map<std::string, double> parse_metrics(const std::string& text) {
    std::map<std::string, double> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The value follows the last space (label values may hold spaces).
        const auto space = line.rfind(' ');
        if (space == std::string::npos || space == 0) continue;
        const std::string value = line.substr(space + 1);
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        if (end == value.c_str()) continue;
        // The key keeps its labels: a{b="x y"} 3 is stored as 3 under a{b="x y"}. A repeated key
        // keeps its last value.
        out[line.substr(0, space)] = v;
    }
    return out;
}

// Expects cumulative counts ordered by bound, the last entry holding the total. Spreads a bucket's
// samples evenly over its width: for (0.1, 10), (0.2, 30), (+Inf, 40) and q = 0.5 the rank is 20,
// which the second bucket reaches, and the result is 0.1 + 0.1 * (20 - 10) / 20 = 0.15.
double histogram_quantile(const std::vector<std::pair<double, double>>& buckets, double q) {
    if (buckets.empty()) return 0;
    const double total = buckets.back().second;
    if (total <= 0) return 0;
    const double rank = std::clamp(q, 0.0, 1.0) * total;
    double lower = 0, below = 0;
    for (const auto& [bound, count] : buckets) {
        if (count >= rank) {
            // In the last bucket (+Inf) nothing better than its lower bound is known.
            if (std::isinf(bound)) return lower;
            const double in_bucket = count - below;
            // in_bucket is zero when q is 0 and the first bucket is empty; the test keeps that
            // from dividing by zero.
            return in_bucket <= 0 ? bound : lower + (bound - lower) * (rank - below) / in_bucket;
        }
        lower = bound;
        below = count;
    }
    return lower;
}

}  // namespace bot
