/*
 * Measures nested callbacks with a stack of open frames and sums the results per call site. While
 * attached to the core's call timer slot, enter pushes a frame and leave pops it, charges the time
 * to the enclosing frame and adds it to the site's figure. A run number stamped on each frame
 * separates calls opened before a restart from those of the current run. The report functions read
 * the finished figures, so a call still open is not in them yet.
 */
#include "builtin/profiler.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

const char* package_label(const std::string& package) { return package.empty() ? "(core)" : package.c_str(); }

double ms(std::uint64_t us) { return static_cast<double>(us) / 1000.0; }

}  // namespace

Profiler::~Profiler() { detach(); }

void Profiler::attach() { core_.call_timer = this; }

void Profiler::detach() {
    // Clears the slot only while it still holds this profiler, so another timer put there since
    // stays in place.
    if (core_.call_timer == this) core_.call_timer = nullptr;
}

void Profiler::start() {
    // Per-package profiling: every callback is measured from now on; the
    // profiler commands' start and stop only mark the span of profile.txt.
    always_ = true;
    // The new run number makes leave discard calls that were already open here. Unlike begin, this
    // keeps figures gathered earlier.
    ++run_;
    attach();
    started_us_ = core_.host().clock_us();
}

double Profiler::clock() const { return static_cast<double>(core_.host().clock_us()) / 1000000.0; }

void Profiler::begin() {
    if (running_) return;
    figures_.clear();
    ++run_;
    running_ = true;
    attach();
    started_us_ = core_.host().clock_us();
}

void Profiler::end() {
    if (!running_) return;
    running_ = false;
    // With always_ set the timer stays attached, so figures go on growing after this until the
    // next begin clears them.
    if (!always_) detach();
    stopped_us_ = core_.host().clock_us();
}

void Profiler::enter(const CallbackSite* site) {
    frames_.push_back({site, core_.host().clock_us(), 0, run_});
}

// Closes the innermost open call. If A starts at 100 us, runs B from 200 to 400 and ends at 600, B
// adds 200 to A's inner_us, and A then records 500 total and 300 self.
void Profiler::leave() {
    if (frames_.empty()) return;
    const Frame f = frames_.back();
    frames_.pop_back();
    const std::uint64_t now = core_.host().clock_us();
    const std::uint64_t took = now >= f.start_us ? now - f.start_us : 0;
    if (!frames_.empty()) frames_.back().inner_us += took;
    // The frame is already popped at this point, so the stack stays paired with the calls even
    // when a result is not counted.
    if (!measuring() || f.run != run_) return;
    // Calls without a site share the entry under the null key; their package stays empty and is
    // reported as "(core)".
    auto [it, fresh] = figures_.try_emplace(f.site);
    Figure& fig = it->second;
    if (fresh) {
        if (f.site) {
            fig.package = f.site->package;
            fig.callback = f.site->callback;
        } else {
            fig.callback = "(unnamed callback)";
        }
    }
    ++fig.calls;
    fig.total_us += took;
    // The min keeps the unsigned subtraction from wrapping below zero when inner_us exceeds took,
    // which happens if the clock steps back.
    fig.self_us += took - std::min(took, f.inner_us);
    fig.max_us = std::max(fig.max_us, took);
}

std::vector<Profiler::Figure> Profiler::figures() const {
    std::vector<Figure> out;
    out.reserve(figures_.size());
    for (const auto& [site, fig] : figures_) out.push_back(fig);
    return out;
}

std::string Profiler::report() const {
    // Per-package profiling never stops: its span runs up to now.
    const std::uint64_t end_us = measuring() ? core_.host().clock_us() : stopped_us_;
    const double span_s = static_cast<double>(end_us >= started_us_ ? end_us - started_us_ : 0) / 1e6;

    // Packages by self time, each with its callbacks by self time.
    struct Group {
        std::string package;
        std::uint64_t self_us = 0;
        std::vector<const Figure*> rows;
    };
    // The group and row pointers taken below refer to elements of this map and of figures_. They
    // stay valid because neither map loses an element while the report is built.
    std::map<std::string, Group> by_package;
    std::uint64_t measured_us = 0;
    for (const auto& [site, fig] : figures_) {
        Group& g = by_package[fig.package];
        g.package = fig.package;
        g.self_us += fig.self_us;
        g.rows.push_back(&fig);
        measured_us += fig.self_us;
    }
    std::vector<Group*> groups;
    for (auto& [name, g] : by_package) {
        std::sort(g.rows.begin(), g.rows.end(), [](const Figure* a, const Figure* b) {
            if (a->self_us != b->self_us) return a->self_us > b->self_us;
            return a->callback < b->callback;
        });
        groups.push_back(&g);
    }
    // Groups arrive in package name order from the map, and the stable sort keeps that order for
    // equal self times.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group* a, const Group* b) { return a->self_us > b->self_us; });

    std::ostringstream out;
    char line[768];
    std::snprintf(line, sizeof line, "Profile over %.3f s: %.3f ms in %zu callbacks of %zu packages\n", span_s,
                  ms(measured_us), figures_.size(), groups.size());
    out << line;
    out << "Self time leaves out the measured callbacks that a callback ran; total time includes them.\n";
    for (const Group* g : groups) {
        const double share =
            measured_us ? 100.0 * static_cast<double>(g->self_us) / static_cast<double>(measured_us) : 0;
        std::snprintf(line, sizeof line, "\nPackage %s: %.3f ms self (%.1f%%)\n", package_label(g->package),
                      ms(g->self_us), share);
        out << line;
        std::snprintf(line, sizeof line, "  %-56s %10s %12s %12s %10s %10s\n", "callback", "calls", "self ms",
                      "total ms", "mean us", "max us");
        out << line;
        for (const Figure* f : g->rows) {
            const double mean = f->calls ? static_cast<double>(f->total_us) / static_cast<double>(f->calls) : 0;
            std::snprintf(line, sizeof line, "  %-56s %10llu %12.3f %12.3f %10.1f %10llu\n", f->callback.c_str(),
                          static_cast<unsigned long long>(f->calls), ms(f->self_us), ms(f->total_us), mean,
                          static_cast<unsigned long long>(f->max_us));
            out << line;
        }
    }
    return out.str();
}

std::optional<std::string> Profiler::write_report(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot open " + path;
    out << report();
    // Buffered text may be written only on close, so the stream is tested again afterwards to
    // catch a late failure.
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
