// Timers and the shared helpers: privileges, connected players, groups,
// position settings, protection and the rail-like numbering.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

constexpr double step_budget_ms = 50;

// Text that reads as a number, the whole of it (surrounding spaces allowed).
std::optional<double> read_number(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    if (*end != '\0' || std::isnan(d)) return std::nullopt;
    return d;
}

}  // namespace

void Core::after(double seconds, std::function<void()> fn) {
    if (!fn) throw std::invalid_argument("Invalid tolvane.after invocation");
    timers_to_add_.push_back({seconds, std::move(fn), timer_site()});
}

void Core::after(const Value& seconds, std::function<void()> fn) {
    std::optional<double> s;
    if (seconds.is_number()) s = seconds.as_number();
    else if (seconds.is_string()) s = read_number(seconds.as_string());
    if (!s) throw std::invalid_argument("Invalid tolvane.after invocation");
    after(*s, std::move(fn));
}

// Fires due timers in list order within the processor-time budget. The walk
// compacts the list in place: kept records slide down over fired ones, so the
// step is linear in the number of records it visits. The clock is read after
// every visited record and the step ends as soon as it is past the deadline;
// records after that point are not visited and keep their time. The host's
// clock is cheap to read (the engine asks the kernel only once per kernel
// tick), so reading it per record costs little beside a timer call.
void Core::timer_step(double dtime) {
    if (!timers_to_add_.empty()) {
        if (timers_.empty()) {
            timers_.swap(timers_to_add_);
        } else {
            timers_.insert(timers_.end(), std::make_move_iterator(timers_to_add_.begin()),
                           std::make_move_iterator(timers_to_add_.end()));
            timers_to_add_.clear();
        }
    }
    const double deadline = host_.clock_ms() + step_budget_ms;
    const std::size_t n = timers_.size();
    std::size_t keep = 0;
    std::size_t i = 0;
    while (i < n) {
        Timer& t = timers_[i];
        t.time -= dtime;
        if (t.time <= 0) {
            // Taken out before the call: a callback only ever adds to the
            // pending list, never to the list being walked.
            std::function<void()> fn = std::move(t.func);
            try {
                if (CallTimer* timer = call_timer) {
                    TimedCall measured(timer, t.site ? t.site : &core_timer_site_);
                    fn();
                } else {
                    fn();
                }
            } catch (const std::exception& e) {
                log(LogLevel::error, std::string("Timer callback failed: ") + e.what());
            } catch (...) {
                log(LogLevel::error, "Timer callback failed");
            }
        } else {
            if (keep != i) timers_[keep] = std::move(t);
            ++keep;
        }
        ++i;
        if (host_.clock_ms() > deadline) break;
    }
    if (keep != i) {
        for (; i < n; ++i, ++keep) timers_[keep] = std::move(timers_[i]);
        timers_.resize(keep);
    }
}

void Core::start_misc_module() {
    // The timer step runs first on every server step (behind a profiling hook).
    register_globalstep([this](double dtime) { timer_step(dtime); });
    register_on_joinplayer([this](const ObjectRef& player) {
        if (player) connected_players_[player->get_player_name()] = player;
    });
    register_on_leaveplayer([this](const ObjectRef& player, bool) {
        if (player) connected_players_.erase(player->get_player_name());
    });
}

Core::PrivCheck Core::check_player_privs(const std::string& name, const std::map<std::string, bool>& privs) const {
    PrivCheck check;
    bool asked = false;
    PrivSet held;
    for (const auto& [priv, required] : privs) {
        if (!required) continue;
        if (!asked) {
            held = host_.get_player_privs(name);
            asked = true;
        }
        if (held.count(priv) == 0) check.missing.push_back(priv);
    }
    check.ok = check.missing.empty();
    return check;
}

std::vector<ObjectRef> Core::get_connected_players() const {
    std::vector<ObjectRef> out;
    out.reserve(connected_players_.size());
    for (const auto& [name, player] : connected_players_)
        if (player && player->is_valid() && host_.is_player_connected(name)) out.push_back(player);
    return out;
}

int Core::get_item_group(const std::string& name, const std::string& group) const {
    const ItemDef* def = registered_items.find(name);
    return def ? def->group(group) : 0;
}

int Core::get_node_group(const std::string& name, const std::string& group) const {
    log(LogLevel::deprecated, "Deprecated usage of get_node_group, use get_item_group instead");
    return get_item_group(name, group);
}

std::optional<Pos> Core::setting_get_pos(const std::string& name) const {
    std::optional<std::string> text = host_.setting_get(name);
    if (!text) return std::nullopt;
    return string_to_pos(*text);
}

void Core::record_protection_violation(Pos pos, const std::string& name) {
    registered_on_protection_violation.run(RunMode::first, pos, name);
}

int Core::raillike_group(const std::string& name) {
    auto [it, fresh] = raillike_ids_.try_emplace(name, 0);
    if (fresh) it->second = ++raillike_last_;
    return it->second;
}

}  // namespace tolvane
