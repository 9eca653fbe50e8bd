// The built-in authentication handler over the account table and "auth.txt".

#include "builtin/game/auth.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "builtin/game/core.h"
#include "builtin/game/privileges.h"

namespace tolvane {

namespace {

void self_test() {
    const PrivSet read = string_to_privs("a,b");
    if (read.count("b") == 0) throw RegistrationError("string_to_privs is broken: \"a,b\" does not hold b");
    if (privs_to_string(PrivSet{"a", "b"}) != "a,b")
        throw RegistrationError("privs_to_string is broken: {a, b} does not give \"a,b\"");
}

}  // namespace

AuthModule::AuthModule(Core& core) : core_(core) {}

void AuthModule::start() {
    self_test();
    auth_file_path_ = core_.host().world_path() + "/auth.txt";
    if (read_auth_file() == ReadResult::invalid) throw RegistrationError(last_error_);
    refuse_lost_accounts();

    builtin_.get_auth = [this](const std::string& name) -> std::optional<AuthEntry> {
        auto it = auth_table_.find(name);
        if (it == auth_table_.end()) return std::nullopt;
        AuthEntry view = it->second;
        Host& host = core_.host();
        if (core_.privileges) {
            if (host.is_singleplayer()) {
                for (const auto& [priv, def] : core_.privileges->registered())
                    if (def.give_to_singleplayer) view.privileges.insert(priv);
            } else if (auto admin = host.setting_get("name"); admin && *admin == name) {
                for (const auto& [priv, def] : core_.privileges->registered()) view.privileges.insert(priv);
            }
        }
        return view;
    };
    builtin_.create_auth = [this](const std::string& name, const std::string& password) {
        builtin_create_auth(name, password);
    };
    builtin_.set_password = [this](const std::string& name, const std::string& password) {
        auto it = auth_table_.find(name);
        if (it == auth_table_.end()) {
            builtin_create_auth(name, password);
            return true;
        }
        core_.log(LogLevel::info, "Built-in authentication handler setting password of player '" + name + "'");
        it->second.password = password;
        line_changed(name);
        save_auth_file();
        return true;
    };
    builtin_.set_privileges = [this](const std::string& name, const PrivSet& privs) {
        if (auth_table_.count(name) == 0) {
            const std::string plain = core_.host().setting_get("default_password").value_or("");
            builtin_create_auth(name, core_.host().get_password_hash(name, plain).value_or(""));
        }
        auth_table_[name].privileges = privs;
        line_changed(name);
        core_.host().auth_changed(name);
        save_auth_file();
    };
    builtin_.reload = [this] { return read_auth_file() != ReadResult::invalid; };
    builtin_.record_login = [this](const std::string& name) {
        auto it = auth_table_.find(name);
        if (it == auth_table_.end()) return;   // the host creates accounts before the join hooks
        it->second.last_login = core_.host().time_now();
        line_changed(name);
        save_auth_file();
    };

    // After the join announcement and the connected-player hook, before every
    // package's join hooks.
    core_.register_on_joinplayer([this](const ObjectRef& player) {
        if (!player) return;
        const AuthHandler& h = get_auth_handler();
        if (h.record_login) h.record_login(player->get_player_name());
    });
}

// An empty or missing account file in a world where players have played
// means the accounts were lost (a bad copy, an editor, a restore without it):
// starting would let anyone claim any name, password and privileges. The
// operator confirms with a setting to start with new accounts.
void AuthModule::refuse_lost_accounts() {
    Host& host = core_.host();
    if (!auth_table_.empty() || host.setting_get_bool("accept_empty_account_file")) return;
    const std::vector<std::string> players = host.stored_player_names();
    if (players.empty()) return;
    std::string some;
    for (std::size_t i = 0; i < players.size() && i < 3; ++i) some += (i ? ", " : "") + players[i];
    if (players.size() > 3) some += ", ...";
    throw RegistrationError(auth_file_path_ + " is empty or missing, but " + std::to_string(players.size()) +
                            " player" + (players.size() == 1 ? "" : "s") + " (" + some +
                            ") played in this world: their accounts, passwords and privileges would be lost and "
                            "anyone could take their names. Put the account file back (the last one read with "
                            "accounts is kept as " + auth_file_path_ + ".bak), or set "
                            "\"accept_empty_account_file = true\" to start with new accounts.");
}

void AuthModule::builtin_create_auth(const std::string& name, const std::string& password) {
    core_.log(LogLevel::info, "Built-in authentication handler adding player '" + name + "'");
    AuthEntry entry;
    entry.password = password;
    entry.privileges = default_privs();
    entry.last_login = core_.host().time_now();
    auth_table_[name] = std::move(entry);
    line_changed(name);
    save_auth_file();
}

PrivSet AuthModule::default_privs() const {
    Host& host = core_.host();
    std::string text = host.setting_get("default_privs").value_or("");
    if (host.setting_get_bool("creative_mode"))
        if (auto creative = host.setting_get("default_privs_creative")) text = *creative;
    return string_to_privs(text, ",");
}

AuthModule::ReadResult AuthModule::read_auth_file() {
    std::ifstream in(auth_file_path_, std::ios::binary);
    if (!in) {
        const std::string reason = std::strerror(errno);
        core_.log(LogLevel::info,
                  auth_file_path_ + " could not be opened for reading (" + reason + "); assuming new world");
        last_error_.clear();
        return ReadResult::missing;
    }
    std::ostringstream text;
    text << in.rdbuf();
    AuthFileParse parsed = parse_auth_file(text.str());
    if (!parsed.table) {
        last_error_ = parsed.error;
        core_.log(LogLevel::error, parsed.error);
        return ReadResult::invalid;
    }
    last_error_.clear();
    auth_table_ = std::move(*parsed.table);
    keep_read_file_ = !auth_table_.empty();
    all_lines_changed_ = true;
    core_.host().auth_changed(std::nullopt);
    return ReadResult::read;
}

bool AuthModule::save_auth_file() {
    // Every changed entry is tested before the file is touched: the fields
    // are written unencoded, so ":" or a line break would corrupt it. The
    // lines of unchanged entries were tested when they were encoded.
    auto refuse = [this](const std::string& name) {
        last_error_ = "Refusing to save " + auth_file_path_ + ": the account " + uri_encode(name) +
                      " holds a field with \":\", \",\" or a line break";
        core_.log(LogLevel::error, last_error_);
        return false;
    };
    auto encode = [this](const std::string& name, const AuthEntry& entry, std::string& line) {
        std::string fresh;
        fresh.reserve(line.capacity() > 0 ? line.capacity() : 128);
        if (!append_auth_line(fresh, name, entry, true)) return false;
        lines_bytes_ += fresh.size();
        lines_bytes_ -= line.size();
        line = std::move(fresh);
        return true;
    };
    if (all_lines_changed_) {
        std::unordered_map<std::string, std::string> lines;
        lines.reserve(auth_table_.size());
        lines_bytes_ = 0;
        for (const auto& [name, entry] : auth_table_)
            if (!encode(name, entry, lines[name])) return refuse(name);
        lines_ = std::move(lines);
        all_lines_changed_ = false;
        changed_lines_.clear();
    } else {
        for (const std::string& name : changed_lines_) {
            auto it = auth_table_.find(name);
            if (it == auth_table_.end()) {
                if (auto gone = lines_.find(name); gone != lines_.end()) {
                    lines_bytes_ -= gone->second.size();
                    lines_.erase(gone);
                }
                continue;
            }
            // A refused entry stays changed, so every later save tests it again.
            if (!encode(name, it->second, lines_[name])) return refuse(name);
        }
        changed_lines_.clear();
    }
    std::string text;
    text.reserve(lines_bytes_);
    for (const auto& entry : lines_) text += entry.second;
    const std::string kept = auth_file_path_ + ".bak";
    if (auto reason = write_file_safely(auth_file_path_, text, keep_read_file_ ? &kept : nullptr)) {
        last_error_ = auth_file_path_ + " could not be opened for writing: " + *reason;
        core_.log(LogLevel::error, last_error_);
        return false;
    }
    keep_read_file_ = false;
    last_error_.clear();
    return true;
}

void AuthModule::register_authentication_handler(AuthHandler handler) {
    if (registered_)
        throw RegistrationError("Add-on authentication handler already registered by " + registered_modname_);
    registered_ = std::move(handler);
    registered_modname_ = core_.host().get_current_modname();
}

bool AuthModule::set_player_password(const std::string& name, const std::string& password_hash) {
    const AuthHandler& h = get_auth_handler();
    if (!h.set_password) return false;
    return h.set_password(name, password_hash);
}

bool AuthModule::set_player_privs(const std::string& name, const PrivSet& privs) {
    const AuthHandler& h = get_auth_handler();
    if (!h.set_privileges) return false;
    h.set_privileges(name, privs);
    return true;
}

bool AuthModule::auth_reload() {
    const AuthHandler& h = get_auth_handler();
    if (!h.reload) return false;
    return h.reload();
}

}  // namespace tolvane
