// The server's own services to the game: password hashes, bans, kicks and
// the status line.
#include <cstdio>

#include "engine/engine.h"

namespace engine {

using tolvane::LogLevel;
using tolvane::Result;

std::optional<std::string> Engine::get_password_hash(const std::string& name, const std::string& plain) {
    (void)name;   // the salt is random, so the name adds nothing
    auto hash = hash_password(plain, password_cost_);
    if (!hash) log(LogLevel::error, "could not hash a password (out of memory?)");
    return hash;
}

bool Engine::check_password(const std::string& name, const std::string& plain, const std::string& stored_hash) {
    (void)name;
    return verify_password(stored_hash, plain);
}

std::string Engine::get_server_status() const {
    char uptime[32];
    std::snprintf(uptime, sizeof uptime, "%.0f", game_time_);
    std::string clients;
    for (const auto& name : session_order_) {
        if (!clients.empty()) clients += ", ";
        clients += name;
    }
    std::string line = "# Server: version=tolvane, uptime=" + std::string(uptime) + ", max_lag=0, clients={" +
                       clients + "}";
    if (auto motd = settings_.get("motd"); motd && !motd->empty()) line += "\n# Server: " + *motd;
    return line;
}

std::string Engine::get_ban_list() const { return bans_.list_text(); }

bool Engine::ban_player(const std::string& name) {
    auto it = sessions_.find(name);
    if (it == sessions_.end() || it->second.console) return false;
    if (Result<void> s = bans_.add(it->second.address, name); !s.ok()) {
        log(LogLevel::error, "ban of " + name + " not saved: " + s.error().message);
        return false;
    }
    if (kick_sink_) kick_sink_(name, "Banned: " + bans_.description(name));
    disconnect_player(name);
    return true;
}

std::string Engine::get_ban_description(const std::string& name_or_address) const {
    return bans_.description(name_or_address);
}

bool Engine::unban_player_or_ip(const std::string& name_or_address) {
    const Result<bool> removed = bans_.remove(name_or_address);
    if (!removed) {
        log(LogLevel::error, "ban list not saved: " + removed.error().message);
        return false;
    }
    return removed.value();
}

bool Engine::kick_player(const std::string& name, const std::optional<std::string>& reason) {
    auto it = sessions_.find(name);
    if (it == sessions_.end() || it->second.console) return false;
    const std::string text = reason && !reason->empty() ? "Kicked: " + *reason : "Kicked.";
    if (kick_sink_) kick_sink_(name, text);
    disconnect_player(name);
    return true;
}

}  // namespace engine
