#include "builtin/profiler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "builtin/game/core.h"

namespace tolvane {

void Profiler::start() {
    // Per-package profiling: every callback is measured from now on; the
    // profiler commands' start and stop only mark the span of profile.txt.
    always_ = true;
    instrument();
    started_us_ = core_.host().clock_us();
}

double Profiler::clock() const { return static_cast<double>(core_.host().clock_us()) / 1000000.0; }

void Profiler::instrument() {
    if (instrumented_) return;
    instrumented_ = true;
    // One timer per hook list; the hook's position in its list names it.
    auto attach = [this](auto& list, const char* name) {
        auto timer = std::make_unique<HookTimer>();
        timer->now_us = [this] { return core_.host().clock_us(); };
        timer->record = [this, name](std::size_t index, std::uint64_t us) {
            if (running_ || always_) record("hooks", std::string(name) + " #" + std::to_string(index + 1), us);
        };
        list.set_timer(timer.get());
        timers_.push_back(std::move(timer));
    };
    Core& c = core_;
    attach(c.registered_on_chat_messages, "on_chat_message");
    attach(c.registered_globalsteps, "globalstep");
    attach(c.registered_playerevents, "playerevent");
    attach(c.registered_on_shutdown, "on_shutdown");
    attach(c.registered_on_punchnodes, "on_punchnode");
    attach(c.registered_on_placenodes, "on_placenode");
    attach(c.registered_on_dignodes, "on_dignode");
    attach(c.registered_on_generateds, "on_generated");
    attach(c.registered_on_newplayers, "on_newplayer");
    attach(c.registered_on_open_inventories, "on_open_inventory");
    attach(c.registered_on_dieplayers, "on_dieplayer");
    attach(c.registered_on_respawnplayers, "on_respawnplayer");
    attach(c.registered_on_prejoinplayers, "on_prejoinplayer");
    attach(c.registered_on_joinplayers, "on_joinplayer");
    attach(c.registered_on_leaveplayers, "on_leaveplayer");
    attach(c.registered_on_player_receive_fields, "on_player_receive_fields");
    attach(c.registered_on_cheats, "on_cheat");
    attach(c.registered_on_crafts, "on_craft");
    attach(c.registered_craft_predicts, "craft_predict");
    attach(c.registered_on_protection_violation, "on_protection_violation");
    attach(c.registered_on_item_eats, "on_item_eat");
    attach(c.registered_on_punchplayers, "on_punchplayer");
}

Profiler::~Profiler() {
    // The lists outlive nothing here, but clear the pointers on principle.
    if (!instrumented_) return;
    Core& c = core_;
    auto detach = [](auto& list) { list.set_timer(nullptr); };
    detach(c.registered_on_chat_messages);
    detach(c.registered_globalsteps);
    detach(c.registered_playerevents);
    detach(c.registered_on_shutdown);
    detach(c.registered_on_punchnodes);
    detach(c.registered_on_placenodes);
    detach(c.registered_on_dignodes);
    detach(c.registered_on_generateds);
    detach(c.registered_on_newplayers);
    detach(c.registered_on_open_inventories);
    detach(c.registered_on_dieplayers);
    detach(c.registered_on_respawnplayers);
    detach(c.registered_on_prejoinplayers);
    detach(c.registered_on_joinplayers);
    detach(c.registered_on_leaveplayers);
    detach(c.registered_on_player_receive_fields);
    detach(c.registered_on_cheats);
    detach(c.registered_on_crafts);
    detach(c.registered_craft_predicts);
    detach(c.registered_on_protection_violation);
    detach(c.registered_on_item_eats);
    detach(c.registered_on_punchplayers);
}

void Profiler::begin() {
    instrument();
    if (running_) return;
    figures_.clear();
    running_ = true;
    started_us_ = core_.host().clock_us();
}

void Profiler::end() {
    if (!running_) return;
    running_ = false;
    stopped_us_ = core_.host().clock_us();
}

void Profiler::record(const std::string& package, const std::string& callback, std::uint64_t micros) {
    Figure& f = figures_[{package, callback}];
    ++f.calls;
    f.total_us += micros;
    f.max_us = std::max(f.max_us, micros);
}

std::string Profiler::report() const {
    const std::uint64_t end_us = running_ ? core_.host().clock_us() : stopped_us_;
    const double span_s = static_cast<double>(end_us - started_us_) / 1e6;
    std::vector<std::pair<std::pair<std::string, std::string>, Figure>> rows(figures_.begin(), figures_.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.second.total_us != b.second.total_us) return a.second.total_us > b.second.total_us;
        return a.first < b.first;
    });
    std::ostringstream out;
    char line[512];
    std::snprintf(line, sizeof line, "Profile over %.3f s, callbacks by total time\n", span_s);
    out << line;
    std::snprintf(line, sizeof line, "%-20s %-40s %10s %12s %10s %10s\n", "package", "callback", "calls", "total ms",
                  "mean us", "max us");
    out << line;
    for (const auto& [key, f] : rows) {
        const double mean = f.calls ? static_cast<double>(f.total_us) / static_cast<double>(f.calls) : 0;
        std::snprintf(line, sizeof line, "%-20s %-40s %10llu %12.3f %10.1f %10llu\n",
                      key.first.empty() ? "(core)" : key.first.c_str(), key.second.c_str(),
                      static_cast<unsigned long long>(f.calls), static_cast<double>(f.total_us) / 1000.0, mean,
                      static_cast<unsigned long long>(f.max_us));
        out << line;
    }
    return out.str();
}

std::optional<std::string> Profiler::write_report(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot open " + path;
    out << report();
    out.close();
    if (!out) return "cannot write " + path;
    return std::nullopt;
}

void Profiler::log_report() const {
    std::istringstream in(report());
    std::string line;
    while (std::getline(in, line)) core_.log(LogLevel::action, "[profiler] " + line);
}

}  // namespace tolvane
