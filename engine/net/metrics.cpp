/*
 * Counts step times in buckets and turns the server's current figures into one Prometheus text.
 * StepHistogram::observe gathers the times between calls, while metrics_text reads everything else
 * afresh from the engine, the game and the network on each call. Every figure goes through a local
 * Writer, which appends to one string that is handed over at the end. A source whose pointer is
 * null just leaves its section out. Nothing here takes a lock.
 */
#include "engine/net/metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/engine.h"
#include "engine/net/net_game.h"
#include "engine/net/ws_server.h"
#include "engine/storage/world_store.h"

namespace engine::net {

// Puts a step into the first bucket whose bound is not below it: 0.012 s goes under 0.0125 and
// nowhere else. A step above the last bound, 2.5 s, enters no bucket and shows only in the count
// and the sum.
void StepHistogram::observe(double seconds) {
    // A single NaN or infinity would stay in the sum for good, so such values are dropped before
    // anything is counted.
    if (!std::isfinite(seconds) || seconds < 0) return;
    // The count before its increment is the ring's write position: the 257th step overwrites slot
    // 0.
    recent_[count_ % kRecent] = static_cast<float>(seconds);
    ++count_;
    sum_ += seconds;
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (seconds <= kBounds[i]) {
            ++buckets_[i];
            break;
        }
}

// Adds up the separate buckets to give the cumulative figure the text format wants. An index past
// the end gives the sum of all buckets.
std::uint64_t StepHistogram::at_most(std::size_t i) const {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k <= i && k < buckets_.size(); ++k) n += buckets_[k];
    return n;
}

// Slots not yet written hold zero, so the result is 0 before the first step and right while the
// ring is still filling.
double StepHistogram::recent_max() const {
    return *std::max_element(recent_.begin(), recent_.end());
}

namespace {

class Writer {
public:
    // Must come once before the samples of its name. The help text is written unescaped, so it
    // must hold no line break or backslash.
    void family(const char* name, const char* type, const char* help) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }
    // The labels come as finished pairs without the braces, such as level="error", with their
    // values already escaped.
    void sample(const std::string& name, double value, const std::string& labels = "") {
        out_ += name;
        if (!labels.empty()) out_ += "{" + labels + "}";
        char buf[64];
        // Whole numbers are printed in full so that large counters keep their last digits:
        // 12345678901 would come out of %.9g as 1.23456789e+10.
        if (value == std::floor(value) && std::abs(value) < 1e15)
            std::snprintf(buf, sizeof buf, " %.0f\n", value);
        else
            std::snprintf(buf, sizeof buf, " %.9g\n", value);
        out_ += buf;
    }
    void gauge(const char* name, const char* help, double value) {
        family(name, "gauge", help);
        sample(name, value);
    }
    void counter(const char* name, const char* help, double value) {
        family(name, "counter", help);
        sample(name, value);
    }
    // Moves the text out, so it is the last call on a writer.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// A label value with its quotes, backslashes and line breaks escaped.
std::string label_value(const std::string& v) {
    std::string out;
    for (char ch : v) {
        // The backslash goes in front and the character itself follows below; a line break is
        // replaced altogether, hence the continue.
        if (ch == '"' || ch == '\\') out += '\\';
        if (ch == '\n') {
            out += "\\n";
            continue;
        }
        out += ch;
    }
    return out;
}

// Loaded blocks within "active_block_range" (Chebyshev, in blocks) of a player's block.
std::size_t active_blocks(Engine& engine) {
    // A range of 3 reaches a cube of 7×7×7 blocks, so one player accounts for at most 343.
    const int range = static_cast<int>(engine.settings().get_number("active_block_range").value_or(3));
    std::vector<BlockPos> around;
    for (const auto& p : engine.objects().players())
        if (p && p->is_valid()) around.push_back(block_containing(tolvane::NodePos::from(p->get_pos())));
    // Without players no block can match, which saves the walk over the loaded blocks.
    if (around.empty()) return 0;
    std::size_t n = 0;
    engine.map().for_each_block([&](MapBlock& b) {
        const BlockPos bp = b.pos();
        for (const BlockPos& c : around)
            if (std::max({std::abs(bp.x - c.x), std::abs(bp.y - c.y), std::abs(bp.z - c.z)}) <= range) {
                ++n;
                // Stopping at the first player in range counts a block shared by several players
                // once.
                break;
            }
    });
    return n;
}

}  // namespace

std::string metrics_text(const MetricsSources& src) {
    Writer w;
    if (const StepHistogram* h = src.steps) {
        w.family("tolvane_step_seconds", "histogram", "Time a server step took (game and network), seconds.");
        for (std::size_t i = 0; i < StepHistogram::kBounds.size(); ++i) {
            char le[32];
            std::snprintf(le, sizeof le, "le=\"%g\"", StepHistogram::kBounds[i]);
            w.sample("tolvane_step_seconds_bucket", static_cast<double>(h->at_most(i)), le);
        }
        // The total count serves as the +Inf bucket, as it includes the steps longer than the last
        // bound.
        w.sample("tolvane_step_seconds_bucket", static_cast<double>(h->count()), "le=\"+Inf\"");
        w.sample("tolvane_step_seconds_sum", h->sum());
        w.sample("tolvane_step_seconds_count", static_cast<double>(h->count()));
        w.gauge("tolvane_step_seconds_recent_max", "The longest of the last 256 server steps, seconds.",
                h->recent_max());
    }
    if (Engine* e = src.engine) {
        std::size_t players = 0;
        for (const auto& p : e->objects().players())
            if (p && p->is_valid()) ++players;
        w.gauge("tolvane_players", "Players in the game.", static_cast<double>(players));
        w.gauge("tolvane_blocks_loaded", "Map blocks in memory.", static_cast<double>(e->map().block_count()));
        w.gauge("tolvane_blocks_active", "Loaded map blocks within active_block_range of a player.",
                static_cast<double>(active_blocks(*e)));
        w.gauge("tolvane_objects_active", "Active objects, players included.",
                static_cast<double>(e->objects().active_count()));
        w.gauge("tolvane_objects_asleep", "Active objects at rest (not stepped).",
                static_cast<double>(e->objects().asleep_count()));
        w.family("tolvane_log_lines_total", "counter", "Lines logged, by level (repeats left out of the file count).");
        // Both levels are samples of one family, told apart by their label, so the family is
        // written once before the loop.
        for (auto [level, name] : {std::pair{tolvane::LogLevel::error, "error"}, {tolvane::LogLevel::warning, "warning"}})
            w.sample("tolvane_log_lines_total", static_cast<double>(e->logger().count(level)),
                     std::string("level=\"") + name + "\"");
        // With no world store the save figures are absent rather than zero.
        if (storage::WorldStore* store = e->world_store()) {
            const auto s = store->save_stats();
            w.counter("tolvane_save_rounds_total", "Save rounds written to the world database (or tried).",
                      static_cast<double>(s.rounds));
            w.counter("tolvane_save_rounds_failed_total", "Save rounds that failed (retried later).",
                      static_cast<double>(s.failed));
            w.counter("tolvane_save_seconds_total", "Time the save rounds took, seconds.", s.seconds);
        }
        w.gauge("tolvane_game_time_seconds", "The world's clock.", e->game_time());
        w.gauge("tolvane_step_length_seconds", "The length of a server step (dedicated_server_step), seconds.",
                e->step_length());
    }
    if (const NetGame* g = src.net_game) {
        w.gauge("tolvane_clients", "Network clients connected (logged in or not).", static_cast<double>(g->client_count()));
        // Blocks are loaded or generated when a client's walk reaches them:
        // what clients still lack around them is the queue of blocks to emerge.
        w.gauge("tolvane_emerge_queue_blocks", "Map blocks clients still lack around them (to be loaded or generated and sent).",
                static_cast<double>(g->blocks_waiting()));
        w.family("tolvane_connections_closed_total", "counter",
                 "Client connections closed, by reason (\"Too slow\" is a client the server dropped).");
        // Each reason becomes its own series. A reason is free text, and an unescaped quote in it
        // would end the label early and spoil the output.
        for (const auto& [reason, n] : g->closed_by_reason())
            w.sample("tolvane_connections_closed_total", static_cast<double>(n), "reason=\"" + label_value(reason) + "\"");
    }
    if (const NetServer* n = src.net) {
        // Read once, so that the figures below come from the same reading.
        const NetTraffic t = n->traffic();
        w.counter("tolvane_messages_received_total", "WebSocket messages received.", static_cast<double>(t.messages_in));
        w.counter("tolvane_bytes_received_total", "Bytes of WebSocket messages received.", static_cast<double>(t.bytes_in));
        w.counter("tolvane_messages_sent_total", "WebSocket messages sent.", static_cast<double>(t.messages_out));
        w.counter("tolvane_bytes_sent_total", "Bytes of WebSocket messages sent.", static_cast<double>(t.bytes_out));
        w.counter("tolvane_connections_total", "WebSocket sessions accepted.", static_cast<double>(t.connections));
        w.counter("tolvane_http_requests_total", "Plain HTTP requests read.", static_cast<double>(t.http_requests));
        w.counter("tolvane_network_thread_cpu_seconds_total", "Processor time of the network thread, seconds.",
                  n->network_cpu_seconds());
    }
    return w.take();
}

}  // namespace engine::net
