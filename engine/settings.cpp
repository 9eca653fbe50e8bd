/*
 * Reads, checks, looks up and saves settings kept as "key = value" lines. One static table gives
 * each known key its kind, its limits and perhaps a default, and the checks, lookups and spelling
 * hints all rest on it. load hands the file's text to parse, which replaces the loaded state only
 * when the whole text is accepted. get looks at overrides first, then at values from the file or
 * from set, then at the table. set marks a key as changed, and save rewrites the lines of changed
 * keys while keeping comments and the order of lines.
 */
#include "engine/settings.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/file_util.h"
#include "platform/types.h"

namespace engine {

using tolvane::Error;
using tolvane::Result;

namespace {

using Kind = SettingKind;

// A null value here means the key is known but has no default, so get returns nothing until it is
// set.
Settings::Default text(const char* key, const char* value, const char* meaning) {
    return {key, value, meaning, Kind::text};
}
Settings::Default flag(const char* key, const char* value, const char* meaning) {
    return {key, value, meaning, Kind::flag};
}
Settings::Default number(const char* key, const char* value, double lo, double hi, const char* meaning) {
    return {key, value, meaning, Kind::number, lo, hi};
}
Settings::Default whole(const char* key, const char* value, double lo, double hi, const char* meaning) {
    return {key, value, meaning, Kind::whole, lo, hi};
}
// The two zeros only fill the places of the numeric limits, which come before the choices in the
// row. check and expected do not read them for this kind.
Settings::Default choice(const char* key, const char* value, const char* choices, const char* meaning) {
    return {key, value, meaning, Kind::choice, 0, 0, choices};
}
Settings::Default position(const char* key, const char* value, const char* meaning) {
    return {key, value, meaning, Kind::position};
}

// A number as the settings file writes it: 65535, 0.05, 1e6.
std::string number_text(double d) {
    // The stream writes six significant digits, so a large limit comes out rounded: 4294967295
    // reads 4.29497e+09. The text goes into messages only; comparisons use the double itself.
    std::ostringstream out;
    out << d;
    return out.str();
}

std::optional<double> read_number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // Blanks may follow the number, but other text may not: "12 " is 12 and "12 abc" is nothing.
    // The last test turns away "inf", "nan" and values too large for a double, such as 1e999.
    if (end == text.c_str() || trim(end) != "" || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

// The table is built on the first call and does not change afterwards. find hands out pointers
// into it, so its rows must stay where they are.
const std::vector<Settings::Default>& Settings::defaults() {
    static const std::vector<Default> table = {
        // The game's settings.
        flag("mod_profiling", "false", "loads the per-package profiling module"),
        flag("mod_debugging", "false", "loads the recipe and alias debugging module"),
        flag("creative_mode", "false", "creative play: no tool wear, no ammunition use, unlimited items"),
        text("name", nullptr, "the administrator's player name; absent: no administrator"),
        text("default_privs", "interact, shout", "privileges of new accounts"),
        text("default_privs_creative", "interact, shout", "privileges of new accounts in creative mode"),
        text("default_password", "", "password of accounts created by a privilege change"),
        flag("enable_rollback_recording", "false", "records node changes for the rollback commands"),
        flag("enable_damage", "true", "health, HUD bars and hunger are active"),
        flag("hud_hunger_enable", nullptr, "hunger on or off; follows enable_damage when absent"),
        number("item_entity_ttl", "900", -1e9, 1e9, "seconds after which dropped items vanish; 0 or less: never"),
        flag("disable_fire", "false", "flames neither spread nor burn"),
        flag("profiler_autostart", "false", "starts the profiler with the server"),
        text("log_mods", nullptr, "when set to any value, packages log a line when they have loaded"),
        // The engine's settings.
        number("dedicated_server_step", "0.05", 0.001, 10, "length of a server step in seconds"),
        whole("port", "30000", 0, 65535, "network port of the WebSocket service; 0: no network"),
        text("bind_address", "127.0.0.1", "address the network service listens on (\"0.0.0.0\": every interface)"),
        text("tls_certificate", nullptr, "PEM certificate file; with tls_private_key the service speaks only TLS"),
        text("tls_private_key", nullptr, "PEM private key file of tls_certificate"),
        text("trusted_proxies", nullptr,
             "comma-separated addresses of TLS reverse proxies whose X-Forwarded-For names the real peer"),
        text("client_files", nullptr, "folder of the built browser client served at / (default: the source tree's client/dist)"),
        whole("view_range", "6", 1, 16, "map blocks around a player's block sent to its client"),
        whole("blocks_per_step", "16", 1, 1024, "new map blocks a client is sent at most per server step"),
        whole("blocks_per_step_total", "256", 0, 65536,
              "new map blocks all clients together are sent per step, shared evenly (0: no cap)"),
        number("object_full_rate_range", "24", 0, 1000,
               "nodes around a player within which every move of an object is sent to its client; beyond, every "
               "2nd step, past twice it every 4th (0: every move)"),
        whole("network_threads", "0", 0, 64,
              "threads serving the network connections, each connection on one (0: from the processor cores)"),
        whole("net_step_workers", "0", 0, 64,
              "threads, the game thread among them, that make the clients' updates after each step (0: from the "
              "processor cores, in steps where the work is worth sharing out; 1: the game thread alone)"),
        whole("client_bytes_per_second", "1048576", 0, 1073741824,
              "bytes a client is sent per second before far objects' moves wait (0: no budget)"),
        choice("metrics", "loopback", "off|loopback|on", "who may read /metrics: off, loopback or on (everyone)"),
        choice("map", "on", "off|loopback|on", "who may open the live map at /map: off, loopback or on (everyone)"),
        whole("max_message_bytes", "65536", 256, 16 << 20, "largest message a client may send"),
        number("client_messages_per_second", "60", 1, 10000, "messages a client may send per second on average"),
        number("client_control_frames_per_second", "5", 1, 1000,
               "WebSocket pings and pongs a client may send per second on average"),
        whole("max_connections", "256", 1, 100000, "connections held at once"),
        whole("max_connections_per_address", "8", 1, 100000,
              "connections held at once from one address (loopback has no cap of its own)"),
        number("login_timeout", "10", 1, 600, "seconds a client has from connecting to logging in"),
        whole("max_new_accounts_per_minute", "60", 1, 100000, "accounts first logins may make a minute"),
        whole("max_new_accounts_per_address_per_minute", "5", 1, 100000,
              "accounts first logins from one address may make a minute (loopback counts only in all)"),
        whole("password_hash_threads", "2", 1, 64, "threads that check and hash passwords off the game thread"),
        choice("mg_name", "biomes", "biomes|v6|flat|singlenode|empty",
               "map generator: \"biomes\" (landscape of the registered biomes), \"v6\" (landscape of fixed rules), "
               "\"flat\" (stone below y = 0), \"singlenode\" (air, for packages that build their own) or \"empty\" (air)"),
        text("fixed_map_seed", nullptr, "seed of the map generator: a whole number, or any text (hashed); absent: a new world picks "
                                  "one at random and keeps it in map_meta.txt"),
        text("mg_flags", "caves, dungeons, decorations",
             "parts of the landscape generators; \"nocaves\" and so on leave one out"),
        whole("water_level", "1", -32768, 32767, "height of the sea surface of the landscape generators"),
        whole("emerge_threads", nullptr, 0, 64,
              "worker threads generating chunks; absent: one less than the cores (at most 8); 0: none"),
        whole("emerge_radius", "1", 0, 4, "chunks generated ahead around each player, in chunks"),
        number("liquid_update", "0.25", 0.01, 60, "seconds a liquid takes per node it flows, times 1 + its viscosity"),
        whole("liquid_loop_max", "2000", 1, 1000000, "most liquid nodes looked at in one server step"),
        whole("chunksize", "5", 1, 10, "map chunk edge in map blocks handed to the game's map generation"),
        position("static_spawnpoint", nullptr, "where new and respawning players appear, as (x,y,z); absent: (0,1,0)"),
        text("motd", nullptr, "message of the day, shown in the server status"),
        choice("debug_log_level", "action", "none|error|warning|action|info|verbose|deprecated",
               "most detailed level written to debug.txt and standard error"),
        text("console_name", "admin", "player name of the console when \"name\" is absent"),
        number("time_speed", "72", 0, 86400, "game days per real day: 72 makes a day of 20 minutes; 0 stops the clock"),
        whole("password_hash_opslimit", nullptr, 1, 4294967295.0,
              "Argon2id passes for new password hashes; absent: libsodium's interactive cost"),
        whole("password_hash_memlimit", nullptr, 8192, 4398046510080.0,
              "Argon2id memory in bytes for new password hashes; absent: interactive cost"),
        number("server_map_save_interval", "5.3", 0.05, 3600,
               "seconds between saves of what changed to the world database (at most what a crash loses)"),
        number("server_unload_unused_data_timeout", "29", 0, 86400,
               "seconds a map block unused by anything stays loaded"),
        whole("active_block_range", "3", 0, 64, "map blocks around each player kept loaded and active"),
        flag("storage_load_thread", "true",
             "map blocks wanted around players are read from the world database on a thread of their own"),
        whole("max_forceloaded_blocks", "16", 0, 100000, "map blocks the game may keep loaded without a player"),
        flag("accept_empty_account_file", "false",
             "start although \"auth.txt\" is empty, missing or cut off while the world knows players it lacks (their accounts are lost)"),
    };
    return table;
}

// All Settings objects draw from this one counter, so two of them do not get the same revision
// even when they hold the same values. It is atomic because objects on different threads may draw
// at once.
std::uint64_t Settings::next_revision() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

const Settings::Default* Settings::find(const std::string& key) {
    // Every read of a setting left at its default asks here, and the server
    // step reads a few each time: a hash lookup, not a walk of the table.
    static const std::unordered_map<std::string_view, const Default*> index = [] {
        std::unordered_map<std::string_view, const Default*> by_key;
        // The index stores views of the keys and addresses of the rows, not copies. Both stay
        // valid because they refer to the static table.
        for (const auto& d : defaults()) by_key.try_emplace(d.key, &d);   // the first row of a key counts
        return by_key;
    }();
    const auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

std::string Settings::expected(const Default& d) {
    switch (d.kind) {
    case Kind::text: return "a line of text";
    case Kind::flag: return "true or false (or yes/no, on/off, 1/0)";
    case Kind::number: return "a number from " + number_text(d.lo) + " to " + number_text(d.hi);
    case Kind::whole: return "a whole number from " + number_text(d.lo) + " to " + number_text(d.hi);
    case Kind::choice: {
        std::string words = d.choices;
        std::string out = "one of: ";
        // Spells the bars out for a reader: "off|loopback|on" becomes "one of: off, loopback, on".
        for (char c : words) out += c == '|' ? std::string(", ") : std::string(1, c);
        return out;
    }
    case Kind::position: return "a position (x,y,z)";
    }
    return "a line of text";
}

Result<void> Settings::check(const std::string& key, const std::string& raw) {
    // save writes a setting as one line, so a break inside a value would be read back as a second
    // line. The test comes before the lookup so that keys outside the table obey it too.
    if (raw.find_first_of("\r\n") != std::string::npos)
        return Error("the setting \"" + key + "\" takes one line, not a line break");
    const Default* d = find(key);
    // A key outside the table has no kind to check against and is accepted, which lets packages
    // keep settings of their own. parse may still warn about its spelling.
    if (!d) return {};
    const std::string value = trim(raw);
    const std::string name = "the setting \"" + key + "\"";
    // Reads the row through d, so it may be called only after the null test above.
    auto wrong = [&](const std::string& what) {
        return Error(name + " " + what + ": \"" + value + "\" (expected " + expected(*d) + ")");
    };
    switch (d->kind) {
    case Kind::text: return {};
    case Kind::flag:
        if (!parse_bool(value)) return wrong("is not true or false");
        return {};
    case Kind::number:
    case Kind::whole: {
        const std::optional<double> n = read_number(value);
        if (!n) return wrong("is not a number");
        // Only the value counts, not how it is written: "6.0" and "1e3" are whole numbers, "6.5"
        // is not.
        if (d->kind == Kind::whole && *n != std::floor(*n)) return wrong("is not a whole number");
        // Both limits are allowed values: for "port", 0 and 65535 pass and 65536 is refused.
        if (*n < d->lo || *n > d->hi)
            return Error(name + " must be from " + number_text(d->lo) + " to " + number_text(d->hi) + ", not " +
                         value);
        return {};
    }
    case Kind::choice: {
        // Bars around the list and the value make the search match whole words: "on" is found in
        // "|off|loopback|on|" as "|on|", while "loop" is not found.
        const std::string words = std::string("|") + d->choices + "|";
        // A bar inside the value has to be refused first, or "off|loopback" would match as two
        // neighbouring choices.
        if (value.empty() || value.find('|') != std::string::npos ||
            words.find("|" + value + "|") == std::string::npos)
            return wrong("is not known");
        return {};
    }
    case Kind::position:
        if (!tolvane::string_to_pos(value)) return wrong("is not a position");
        return {};
    }
    return {};
}

// The permitted characters leave out "=", "#" and blanks, the ones that parse gives a meaning. A
// key that save writes is therefore read back as the same key. The ranges are spelled out so that
// the locale has no say.
bool Settings::valid_key(const std::string& key) {
    if (key.empty()) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '-' || c == ':';
    });
}

std::optional<bool> parse_bool(const std::string& text) {
    std::string t = trim(text);
    // tolower is defined only for unsigned char values and EOF, hence the parameter type: a plain
    // char of a non-ASCII letter could be negative.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    if (t == "true" || t == "1" || t == "yes" || t == "on") return true;
    if (t == "false" || t == "0" || t == "no" || t == "off") return false;
    // Nothing is different from false: check reports such a text as an error, and get_bool uses
    // its fallback.
    return std::nullopt;
}

Result<void> Settings::check_together() const {
    // An absent setting counts the same as an empty one, so both filled or both empty passes and
    // one alone fails. The values come through get, so a certificate from the file and a key from
    // an override make a pair. That is why this can only be judged once both sources are in.
    if (get("tls_certificate").value_or("").empty() != get("tls_private_key").value_or("").empty())
        return Error(file_.string() + ": the settings \"tls_certificate\" and \"tls_private_key\" go together");
    return {};
}

Result<void> Settings::load(const std::filesystem::path& file, bool must_exist) {
    file_ = file;
    auto text = read_file(file);
    if (!text) {
        // A file that is there but cannot be read is an error even when must_exist is false.
        // Otherwise the server would run on defaults as if nobody had configured it. The error
        // code keeps exists from throwing.
        std::error_code ec;
        if (std::filesystem::exists(file, ec))
            return Error("cannot read settings file " + file.string());
        if (must_exist) return Error("the settings file " + file.string() + " does not exist");
        // With no file there is nothing to parse, so the state of an empty file is set up here.
        // Overrides stay in force, and the table supplies the other defaults.
        lines_.clear();
        values_.clear();
        warnings_.clear();
        revision_ = next_revision();
        return {};
    }
    return parse(*text, file.string());
}

std::optional<std::string> Settings::near_key(const std::string& key) {
    if (find(key)) return std::nullopt;
    // Edits to turn one into the other, a swap of two neighbours counting
    // as one ("prot" is one from "port").
    auto distance = [](std::string_view a, std::string_view b) {
        // d[i][j] is the number of edits that turn the first i letters of a into the first j
        // letters of b. Row 0 and column 0 are pure insertions and deletions.
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
                // Both indexes must be past 1, since this looks two letters back. For "prot" and
                // "port", d[3][3] is 2 by single edits, but the swap makes it d[1][1] + 1 = 1.
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    std::string lower = key;
    // Lower case serves the comparison only. "Port" is not found by find, which minds case, but
    // has distance 0 from "port" and so gets the hint.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Short keys are near too many words: one edit for them, two for longer ones.
    const std::size_t most = key.size() <= 5 ? 1 : 2;
    std::optional<std::string> best;
    // Starting one past the allowed distance lets the single test below both enforce the limit and
    // find the nearest key.
    std::size_t best_distance = most + 1;
    for (const auto& d : defaults()) {
        const std::string_view known = d.key;
        // Each missing letter costs an edit, so keys whose lengths differ by more than the limit
        // cannot qualify and need no distance table. The limit is added rather than subtracting
        // the sizes, because unsigned sizes would wrap around below zero.
        if (known.size() + most < lower.size() || lower.size() + most < known.size()) continue;
        const std::size_t n = distance(lower, known);
        // Only a strictly smaller distance replaces the best, so among equally near keys the
        // earliest row of the table wins.
        if (n < best_distance) best_distance = n, best = std::string(known);
    }
    return best;
}

Result<void> Settings::parse(const std::string& text, const std::string& file_name) {
    // Everything is gathered in locals and moved into the object at the end. An error on any line
    // returns early and leaves the lines, values and warnings as they were.
    std::vector<std::string> warnings;
    std::vector<Line> lines;
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        // getline removes the line feed only, so a file with Windows line ends still has a
        // carriage return here.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string t = trim(raw);
        if (t.empty() || t[0] == '#') {
            // Blank lines and comments are kept without a key, which makes save copy them back.
            lines.push_back({raw, std::nullopt});
            continue;
        }
        // Only the first "=" separates: "motd = a = b" gives the key "motd" and the value "a = b".
        auto eq = t.find('=');
        std::string key = eq == std::string::npos ? t : trim(t.substr(0, eq));
        // A line without "=" must leave here, because the value below is cut from the position of
        // that sign.
        if (eq == std::string::npos || !valid_key(key)) {
            return Error(file_name + ":" + std::to_string(number) +
                         ": malformed line (expected \"key = value\"): " + t);
        }
        std::string value = trim(t.substr(eq + 1));
        if (Result<void> fits = check(key, value); !fits)
            return Error(file_name + ":" + std::to_string(number) + ": " + fits.error().message);
        // A likely misspelling is only a warning, since the key may belong to a package. The value
        // is stored all the same.
        if (auto near = near_key(key))
            warnings.push_back(file_name + ":" + std::to_string(number) + ": \"" + key +
                               "\" is no setting of this server: did you mean \"" + *near +
                               "\"? (kept as it is, for a package that reads its own)");
        // When a key appears twice, the later value wins. Both lines are kept in lines until a
        // save that rewrites the key.
        values[key] = std::move(value);
        lines.push_back({raw, key});
    }
    lines_ = std::move(lines);
    values_ = std::move(values);
    warnings_ = std::move(warnings);
    // Memory now matches the text just read, so there is nothing left for save to write.
    changed_.clear();
    revision_ = next_revision();
    return {};
}

std::optional<std::string> Settings::get(const std::string& key) const {
    // An override hides whatever set stores for the same key: the new value is kept and can be
    // saved, but get goes on returning the override.
    if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    // A row with a null default counts as absent here, so callers can tell "not configured" from
    // an empty text.
    if (const Default* d = find(key); d && d->value) return std::string(d->value);
    return std::nullopt;
}

// The fallback applies only when get finds nothing or the text is no boolean. A default in the
// table comes first: with nothing configured, get_bool("enable_damage", false) returns true.
bool Settings::get_bool(const std::string& key, bool fallback) const {
    auto v = get(key);
    if (!v) return fallback;
    return parse_bool(*v).value_or(fallback);
}

std::optional<double> Settings::get_number(const std::string& key) const {
    auto v = get(key);
    if (!v) return std::nullopt;
    // Text that is not a number gives nothing, the same answer as an absent setting. That can
    // happen for keys outside the table, whose values are not checked as numbers.
    return read_number(*v);
}

Result<void> Settings::set(const std::string& key, const std::string& value) {
    if (!valid_key(key))
        return Error("\"" + key + "\" is not a setting name (letters, digits and _ . - : only)");
    if (Result<void> fits = check(key, value); !fits) return fits;
    // Trimmed as parse trims it, so the value in memory equals the one read back after a save.
    values_[key] = trim(value);
    revision_ = next_revision();
    // Each key is listed once, in the order of its first change. save appends keys that are new to
    // the file in this order.
    if (std::find(changed_.begin(), changed_.end(), key) == changed_.end()) changed_.push_back(key);
    return {};
}

Result<void> Settings::set_override(const std::string& key, const std::string& value) {
    if (Result<void> fits = check(key, value); !fits) return fits;
    // The key is not added to changed_, so an override lasts as long as this object and does not
    // reach the file through save.
    overrides_[key] = trim(value);
    revision_ = next_revision();
    return {};
}

Result<void> Settings::save() {
    // With no changes the file is left untouched, and without a file name there is nowhere to
    // write.
    if (changed_.empty() || file_.empty()) return {};
    std::string out;
    std::vector<std::string> written;
    for (const auto& line : lines_) {
        // Rewrites the lines of changed keys and copies the rest. With "# net", "port = 1" and
        // "port = 2" in the file and port set to 3, the result is "# net" and "port = 3".
        if (line.key && std::find(changed_.begin(), changed_.end(), *line.key) != changed_.end()) {
            // A key that appears twice keeps only its first line.
            if (std::find(written.begin(), written.end(), *line.key) != written.end()) continue;
            out += *line.key + " = " + values_[*line.key] + "\n";
            written.push_back(*line.key);
        } else {
            out += line.text + "\n";
        }
    }
    // Changed keys that had no line in the file go to its end.
    for (const auto& key : changed_) {
        if (std::find(written.begin(), written.end(), key) == written.end())
            out += key + " = " + values_[key] + "\n";
    }
    Result<void> s = write_file_atomic(file_, out);
    // changed_ is still filled when writing fails, so a later save tries the same keys again.
    if (!s.ok()) return s;
    // The file now holds the new values; re-read its shape for a later save.
    Result<void> reparsed = parse(out, file_.string());
    (void)reparsed;
    return {};
}

}  // namespace engine
