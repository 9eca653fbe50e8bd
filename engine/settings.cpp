#include "engine/settings.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "engine/file_util.h"

namespace engine {

using tolvane::Error;
using tolvane::Result;

const std::vector<Settings::Default>& Settings::defaults() {
    static const std::vector<Default> table = {
        // The game's settings.
        {"mod_profiling", "false", "loads the per-package profiling module"},
        {"mod_debugging", "false", "loads the recipe and alias debugging module"},
        {"creative_mode", "false", "creative play: no tool wear, no ammunition use, unlimited items"},
        {"name", nullptr, "the administrator's player name; absent: no administrator"},
        {"default_privs", "interact, shout", "privileges of new accounts"},
        {"default_privs_creative", "interact, shout", "privileges of new accounts in creative mode"},
        {"default_password", "", "password of accounts created by a privilege change"},
        {"enable_rollback_recording", "false", "records node changes for the rollback commands"},
        {"enable_damage", "true", "health, HUD bars and hunger are active"},
        {"hud_hunger_enable", nullptr, "hunger on or off; follows enable_damage when absent"},
        {"item_entity_ttl", "900", "seconds after which dropped items vanish; 0 or less: never"},
        {"disable_fire", "false", "flames neither spread nor burn"},
        {"profiler_autostart", "false", "starts the profiler with the server"},
        {"log_mods", nullptr, "when set to any value, packages log a line when they have loaded"},
        // The engine's settings.
        {"dedicated_server_step", "0.05", "length of a server step in seconds"},
        {"port", "30000", "network port of the WebSocket service; 0: no network"},
        {"bind_address", "127.0.0.1", "address the network service listens on (\"0.0.0.0\": every interface)"},
        {"tls_certificate", nullptr, "PEM certificate file; with tls_private_key the service speaks only TLS"},
        {"tls_private_key", nullptr, "PEM private key file of tls_certificate"},
        {"trusted_proxies", nullptr,
         "comma-separated addresses of TLS reverse proxies whose X-Forwarded-For names the real peer"},
        {"client_files", nullptr, "folder of the built browser client served at / (default: the source tree's client/dist)"},
        {"view_range", "6", "map blocks around a player's block sent to its client (1 to 16)"},
        {"blocks_per_step", "16", "new map blocks a client is sent at most per server step"},
        {"blocks_per_step_total", "256", "new map blocks all clients together are sent per step, shared evenly (0: no cap)"},
        {"metrics", "loopback", "who may read /metrics: off, loopback or on (everyone)"},
        {"map", "on", "who may open the live map at /map: off, loopback or on (everyone)"},
        {"max_message_bytes", "65536", "largest message a client may send"},
        {"client_messages_per_second", "60", "messages a client may send per second on average"},
        {"mg_name", "flat", "map generator: \"flat\" (stone below y = 0) or \"empty\" (air)"},
        {"fixed_map_seed", nullptr, "seed of the map generator; absent: 0"},
        {"debug_log_level", "action", "most detailed level written to debug.txt and standard error"},
        {"console_name", "admin", "player name of the console when \"name\" is absent"},
        {"time_speed", "72", "game days per real day: 72 makes a day of 20 minutes; 0 stops the clock"},
        {"password_hash_opslimit", nullptr, "Argon2id passes for new password hashes; absent: libsodium's interactive cost"},
        {"password_hash_memlimit", nullptr, "Argon2id memory in bytes for new password hashes; absent: interactive cost"},
        {"server_map_save_interval", "5.3", "seconds between saves of what changed to the world database"},
        {"server_unload_unused_data_timeout", "29", "seconds a map block unused by anything stays loaded"},
    };
    return table;
}

bool Settings::valid_key(const std::string& key) {
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '-' || c == ':';
    });
}

std::optional<bool> parse_bool(const std::string& text) {
    std::string t = trim(text);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "0" || t == "no" || t == "off") return false;
    return std::nullopt;
}

Result<void> Settings::load(const std::filesystem::path& file) {
    file_ = file;
    auto text = read_file(file);
    if (!text) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec))
            return Error("cannot read settings file " + file.string());
        lines_.clear();
        values_.clear();
        return {};
    }
    return parse(*text, file.string());
}

Result<void> Settings::parse(const std::string& text, const std::string& file_name) {
    std::vector<Line> lines;
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string t = trim(raw);
        if (t.empty() || t[0] == '#') {
            lines.push_back({raw, std::nullopt});
            continue;
        }
        auto eq = t.find('=');
        std::string key = eq == std::string::npos ? t : trim(t.substr(0, eq));
        if (eq == std::string::npos || !valid_key(key)) {
            return Error(file_name + ":" + std::to_string(number) +
                         ": malformed line (expected \"key = value\"): " + t);
        }
        values[key] = trim(t.substr(eq + 1));
        lines.push_back({raw, key});
    }
    lines_ = std::move(lines);
    values_ = std::move(values);
    changed_.clear();
    return {};
}

std::optional<std::string> Settings::get(const std::string& key) const {
    if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    for (const auto& d : defaults()) {
        if (key == d.key) {
            if (d.value) return std::string(d.value);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool Settings::get_bool(const std::string& key, bool fallback) const {
    auto v = get(key);
    if (!v) return fallback;
    return parse_bool(*v).value_or(fallback);
}

std::optional<double> Settings::get_number(const std::string& key) const {
    auto v = get(key);
    if (!v || v->empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    if (end == v->c_str() || trim(end) != "") return std::nullopt;
    return d;
}

bool Settings::set(const std::string& key, const std::string& value) {
    if (!valid_key(key) || value.find_first_of("\r\n") != std::string::npos) return false;
    values_[key] = trim(value);
    if (std::find(changed_.begin(), changed_.end(), key) == changed_.end()) changed_.push_back(key);
    return true;
}

void Settings::set_override(const std::string& key, const std::string& value) { overrides_[key] = value; }

Result<void> Settings::save() {
    if (changed_.empty() || file_.empty()) return {};
    std::string out;
    std::vector<std::string> written;
    for (const auto& line : lines_) {
        if (line.key && std::find(changed_.begin(), changed_.end(), *line.key) != changed_.end()) {
            // A key that appears twice keeps only its first line.
            if (std::find(written.begin(), written.end(), *line.key) != written.end()) continue;
            out += *line.key + " = " + values_[*line.key] + "\n";
            written.push_back(*line.key);
        } else {
            out += line.text + "\n";
        }
    }
    for (const auto& key : changed_) {
        if (std::find(written.begin(), written.end(), key) == written.end())
            out += key + " = " + values_[key] + "\n";
    }
    Result<void> s = write_file_atomic(file_, out);
    if (!s.ok()) return s;
    // The file now holds the new values; re-read its shape for a later save.
    Result<void> reparsed = parse(out, file_.string());
    (void)reparsed;
    return {};
}

}  // namespace engine
