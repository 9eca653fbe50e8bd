// The server's own services to the game: password hashes, bans, kicks, the
// status line, chat colours and the map generator's registrations.
#include <cstdio>

#include "engine/engine.h"

namespace engine {

using tolvane::LogLevel;
using tolvane::Result;

// The hash comes from the plain text and password_cost_ alone. An empty result means hashing
// failed, which is logged here, so a caller must not store an account from it.
std::optional<std::string> Engine::get_password_hash(const std::string& name, const std::string& plain) {
    (void)name;   // the salt is random, so the name adds nothing
    auto hash = hash_password(plain, password_cost_);
    if (!hash) log(LogLevel::error, "could not hash a password (out of memory?)");
    return hash;
}

bool Engine::check_password(const std::string& name, const std::string& plain, const std::string& stored_hash) {
    (void)name;
    // The stored hash goes first and the plain text second, the reverse of this method's own
    // parameters. Both are strings, so a swap would still compile.
    return verify_password(stored_hash, plain);
}

std::string Engine::get_server_status() const {
    char uptime[32];
    // How long this server has run, not the world's game time.
    std::snprintf(uptime, sizeof uptime, "%.0f", uptime_);
    std::string clients;
    for (const auto& name : player_names()) {
        // The separator goes in front of every name but the first, so no players give "clients={}"
        // and two give "clients={ann, bob}".
        if (!clients.empty()) clients += ", ";
        clients += name;
    }
    // The slowest recent step, in seconds, to hold against the step length.
    char lag[32];
    std::snprintf(lag, sizeof lag, "%.3f", max_step_seconds());
    // An uptime of 59.6 and a slowest step of 0.1049 read "uptime=60, max_lag=0.105", since both
    // are rounded by their formats.
    std::string line = "# Server: version=tolvane, uptime=" + std::string(uptime) + ", max_lag=" + lag +
                       ", clients={" + clients + "}";
    if (auto motd = settings_.get("motd"); motd && !motd->empty()) line += "\n# Server: " + *motd;
    return line;
}

std::string Engine::get_ban_list() const { return bans_.list_text(); }

// The address to ban is taken from the player's session, so only someone connected can be banned
// by this path. A name without a session, or the console's, gives false.
bool Engine::ban_player(const std::string& name) {
    auto it = sessions_.find(name);
    if (it == sessions_.end() || it->second.console) return false;
    // The ban is recorded before the player is dropped. If that fails, the method returns early
    // and the player stays connected, so true means both were done.
    if (Result<void> s = bans_.add(it->second.address, name); !s.ok()) {
        log(LogLevel::error, "ban of " + name + " not saved: " + s.error().message);
        return false;
    }
    // The sink gets the reason before the session is ended. Without a sink the player is still
    // disconnected, just without the message.
    if (kick_sink_) kick_sink_(name, "Banned: " + bans_.description(name));
    disconnect_player(name);
    return true;
}

std::string Engine::get_ban_description(const std::string& name_or_address) const {
    return bans_.description(name_or_address);
}

bool Engine::unban_player_or_ip(const std::string& name_or_address) {
    const Result<bool> removed = bans_.remove(name_or_address);
    // This tests whether the call failed, not the bool it carries. That bool is handed on below,
    // so a false from here without a log line is the ban list's own answer.
    if (!removed) {
        log(LogLevel::error, "ban list not saved: " + removed.error().message);
        return false;
    }
    return removed.value();
}

bool Engine::kick_player(const std::string& name, const std::optional<std::string>& reason) {
    auto it = sessions_.find(name);
    if (it == sessions_.end() || it->second.console) return false;
    // A missing reason and an empty one both give "Kicked.", while "spam" gives "Kicked: spam".
    const std::string text = reason && !reason->empty() ? "Kicked: " + *reason : "Kicked.";
    if (kick_sink_) kick_sink_(name, text);
    disconnect_player(name);
    return true;
}

void Engine::auth_changed(const std::optional<std::string>& name) {
    // Nothing here caches accounts: privileges are asked of the game each
    // time, so a change takes effect at once. The change is worth a line.
    log(LogLevel::verbose, "account data changed: " + name.value_or("every player"));
}

// The colour is given without its "#", as in "ff0000". The text ends by switching to ffffff rather
// than to the colour before it, so whatever follows a nested call inside coloured text is white.
std::string Engine::colorize(const std::string& rgb, const std::string& text) const {
    // The escape the clients draw as a colour change (docs/protocol.md).
    return "\x1b(c@#" + rgb + ")" + text + "\x1b(c@#ffffff)";
}

// All three register methods come through here. Each check that fails logs the reason under the
// kind's name and returns nothing before the definition reaches the registry.
std::optional<std::string> Engine::add_mapgen_definition(MapgenRegistry::Kind kind, const tolvane::Value& def) {
    const std::string what = std::string("register_") + to_string(kind);
    if (!def.is_table()) {
        log(LogLevel::error, what + ": the definition must be a table");
        return std::nullopt;
    }
    // The call returns the name of a missing key, so a value here means failure.
    if (auto key = missing_mapgen_key(kind, def)) {
        log(LogLevel::error, what + ": the definition lacks the required key \"" + *key + "\"");
        return std::nullopt;
    }
    // The schematic is loaded while registering, so an unreadable file refuses the decoration now.
    // The registry is asked first under the same file string, so decorations naming one file share
    // a single loaded copy.
    if (kind == MapgenRegistry::Kind::decoration && def["deco_type"].as_string() == "schematic") {
        const std::string file = def["schematic"].as_string();
        if (!mapgen_registry_.schematic(file)) {
            std::string error;
            auto schematic = load_schematic(file, &error);
            if (!schematic) {
                log(LogLevel::error, what + ": " + error);
                return std::nullopt;
            }
            mapgen_registry_.add_schematic(file, std::make_shared<const Schematic>(std::move(*schematic)));
        }
    }
    return mapgen_registry_.add(kind, def);
}

std::optional<std::string> Engine::register_biome(const tolvane::Value& def) {
    return add_mapgen_definition(MapgenRegistry::Kind::biome, def);
}
std::optional<std::string> Engine::register_ore(const tolvane::Value& def) {
    return add_mapgen_definition(MapgenRegistry::Kind::ore, def);
}
std::optional<std::string> Engine::register_decoration(const tolvane::Value& def) {
    return add_mapgen_definition(MapgenRegistry::Kind::decoration, def);
}
void Engine::clear_registered_biomes() { mapgen_registry_.clear(MapgenRegistry::Kind::biome); }
void Engine::clear_registered_ores() { mapgen_registry_.clear(MapgenRegistry::Kind::ore); }
void Engine::clear_registered_decorations() { mapgen_registry_.clear(MapgenRegistry::Kind::decoration); }

tolvane::Value Engine::get_mapgen_params() const {
    auto t = tolvane::make_table();
    // A generator that exists names itself. The setting, and then "biomes", stand in only while
    // there is none.
    t->set("mgname", mapgen_ ? std::string(mapgen_->kind()) : settings_.get("mg_name").value_or("biomes"));
    // Numbers are handed over as doubles, which hold whole numbers exactly up to 2^53; a larger
    // seed may come out rounded.
    t->set("seed", static_cast<double>(map_seed_));
    t->set("water_level", water_level_);
    t->set("chunksize", settings_.get_number("chunksize").value_or(5));
    t->set("flags", settings_.get("mg_flags").value_or(""));
    return t;
}

}  // namespace engine
