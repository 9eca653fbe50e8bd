// The built-in authentication handler over the account table and "auth.txt".

#include "builtin/game/auth.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "builtin/game/core.h"
#include "builtin/game/privileges.h"

namespace tolvane {

namespace {

// "2 players (alice, bob)", at most three names.
std::string some_names(const std::vector<std::string>& players) {
    std::string some;
    for (std::size_t i = 0; i < players.size() && i < 3; ++i) some += (i ? ", " : "") + players[i];
    if (players.size() > 3) some += ", ...";
    return std::to_string(players.size()) + " player" + (players.size() == 1 ? "" : "s") + " (" + some + ")";
}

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
    journal_.set_path(auth_file_path_ + ".journal");
    remove_cut_off_rewrites();
    if (read_auth_file(true) == ReadResult::invalid) throw RegistrationError(last_error_);
    refuse_lost_accounts();
    // Changes a crash left in the journal go into the file at once, so the
    // operator finds "auth.txt" whole and current once the server runs.
    if (journal_.bytes() > 0) {
        if (!fold_journal()) throw RegistrationError(last_error_);
    } else if (auto reason = journal_.remove()) {   // an empty one, made just before a crash
        core_.log(LogLevel::error, "Could not remove " + journal_.path() + ": " + *reason);
    }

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
    builtin_.reload = [this] {
        // An operator who edited "auth.txt" reloads to make the edit count: the
        // file wins over what the journal holds since the last whole write.
        // Unedited, the file and the journal together are the table as it is.
        return read_auth_file(file_is_as_written()) != ReadResult::invalid;
    };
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
// operator confirms with a setting to start with new accounts. A file cut
// off in the middle of a line (a full disk while copying, a broken
// transfer) lost the accounts after the cut: the same holds for the players
// the world knows that it lacks.
void AuthModule::refuse_lost_accounts() {
    Host& host = core_.host();
    if (host.setting_get_bool("accept_empty_account_file")) return;
    if (auth_table_.empty()) {
        const std::vector<std::string> players = host.stored_player_names();
        if (players.empty()) return;
        throw RegistrationError(auth_file_path_ + " is empty or missing, but " + some_names(players) +
                                " played in this world: their accounts, passwords and privileges would be lost and "
                                "anyone could take their names. Put the account file back (the last one read with "
                                "accounts is kept as " + auth_file_path_ + ".bak), or set "
                                "\"accept_empty_account_file = true\" to start with new accounts.");
    }
    if (unterminated_line_.empty()) return;
    std::vector<std::string> lost;
    for (std::string& name : host.stored_player_names())
        if (auth_table_.count(name) == 0) lost.push_back(std::move(name));
    const std::string cut = auth_file_path_ + " ends in the middle of a line (" + unterminated_line_ + ")";
    if (lost.empty()) {
        core_.log(LogLevel::warning, cut + ": the server ends every line it writes, so the file may have been cut "
                                           "off there; check that account");
        return;
    }
    throw RegistrationError(cut + ", and it holds no account for " + some_names(lost) +
                            " who played in this world: the file was cut off, and starting "
                            "would let anyone take their names. Put the whole file back (the last one read with "
                            "accounts is kept as " + auth_file_path_ + ".bak), or set "
                            "\"accept_empty_account_file = true\" to start with the accounts it holds.");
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

AuthModule::ReadResult AuthModule::read_auth_file(bool with_journal) {
    AccountFiles files = read_account_files(auth_file_path_, with_journal);
    if (!files.table) {
        last_error_ = files.error;
        core_.log(LogLevel::error, files.error);
        return ReadResult::invalid;
    }
    if (!files.file_found) {
        core_.log(LogLevel::info,
                  auth_file_path_ + " could not be opened for reading (" + files.file_error + "); assuming new world");
        if (files.journal_lines == 0) {
            last_error_.clear();
            return ReadResult::missing;
        }
    }
    if (!with_journal && !pending_.empty()) {
        std::string names;
        for (std::size_t i = 0; i < pending_.size() && i < 10; ++i) names += (i ? ", " : "") + pending_[i];
        if (pending_.size() > 10) names += ", ...";
        core_.log(LogLevel::warning, auth_file_path_ + " was changed since the server last wrote it: the reload takes "
                                     "it as it is, without the later changes to " + names);
    }
    if (!with_journal) {
        // The dropped changes must not come back at the next start.
        if (auto reason = journal_.remove())
            core_.log(LogLevel::error, "Could not remove " + journal_.path() + ": " + *reason);
        pending_.clear();
    } else {
        journal_.adopt_existing();
    }
    last_error_.clear();
    auth_table_ = std::move(*files.table);
    unterminated_line_ = std::move(files.unterminated_line);
    // A file cut off mid-line is not worth keeping: it would replace the
    // last whole one as "auth.txt.bak".
    keep_read_file_ = !auth_table_.empty() && files.file_found && unterminated_line_.empty();
    all_lines_changed_ = true;
    note_file_identity();
    core_.host().auth_changed(std::nullopt);
    return ReadResult::read;
}

bool AuthModule::save_auth_file() {
    // Every changed entry is tested before anything is written: the fields
    // are written unencoded, so ":" or a line break would corrupt the file.
    // The lines of unchanged entries were tested when they were encoded.
    auto refuse = [this](const std::string& name) {
        last_error_ = "Refusing to save " + auth_file_path_ + ": the account " + uri_encode(name) +
                      " holds a field with \":\", \",\" or a line break";
        core_.log(LogLevel::error, last_error_);
        return false;
    };
    if (all_lines_changed_) {
        std::unordered_map<std::string, std::string> lines;
        lines.reserve(auth_table_.size());
        std::size_t bytes = 0;
        for (const auto& [name, entry] : auth_table_) {
            std::string& line = lines[name];
            if (!append_auth_line(line, name, entry, true)) return refuse(name);
            bytes += line.size();
        }
        lines_ = std::move(lines);
        lines_bytes_ = bytes;
        all_lines_changed_ = false;
        changed_lines_.clear();
        return write_whole_file();
    }
    // First encode every changed account, so a refused one leaves all as it was.
    std::vector<std::pair<const std::string*, std::string>> fresh;
    bool removed = false;
    for (const std::string& name : changed_lines_) {
        auto it = auth_table_.find(name);
        if (it == auth_table_.end()) {
            removed = true;
            continue;
        }
        std::string line;
        if (!append_auth_line(line, name, it->second, true)) return refuse(name);
        fresh.emplace_back(&name, std::move(line));
    }
    std::string journaled;
    for (auto& [name, line] : fresh) {
        std::string& old = lines_[*name];
        if (old == line) continue;   // a login in the second the account was made: nothing new
        journaled += line;
        if (std::find(pending_.begin(), pending_.end(), *name) == pending_.end()) pending_.push_back(*name);
        lines_bytes_ += line.size();
        lines_bytes_ -= old.size();
        old = std::move(line);
    }
    for (const std::string& name : changed_lines_)
        if (auth_table_.count(name) == 0)
            if (auto gone = lines_.find(name); gone != lines_.end()) {
                lines_bytes_ -= gone->second.size();
                lines_.erase(gone);
            }
    changed_lines_.clear();
    // A removed account has no line to append: the file is written whole.
    if (removed || whole_write_needed_) return write_whole_file();
    if (journaled.empty()) {
        last_error_.clear();
        return true;
    }
    if (auto reason = journal_.append(journaled)) {
        last_error_ = journal_.path() + " could not be opened for writing: " + *reason;
        core_.log(LogLevel::error, last_error_);
        whole_write_needed_ = true;
        return false;
    }
    last_error_.clear();
    // The journal is replayed at every start and read whole: past the size
    // of the file it is cheaper to write the file again.
    if (journal_.bytes() >= std::max<std::size_t>(lines_bytes_, 64 * 1024)) return fold_journal();
    if (!fold_scheduled_) {
        fold_scheduled_ = true;
        core_.after(kFoldDelay, [this] {
            fold_scheduled_ = false;
            fold_journal();
        });
    }
    return true;
}

bool AuthModule::fold_journal() {
    if (journal_.bytes() == 0 && !whole_write_needed_) return true;
    // After a read the lines are encoded anew from the table.
    if (all_lines_changed_) return save_auth_file();
    return write_whole_file();
}

// Writes "auth.txt" from `lines_`, then drops the journal whose lines it now holds.
bool AuthModule::write_whole_file() {
    std::string text;
    text.reserve(lines_bytes_);
    for (const auto& entry : lines_) text += entry.second;
    const std::string kept = auth_file_path_ + ".bak";
    if (auto reason = write_file_safely(auth_file_path_, text, keep_read_file_ ? &kept : nullptr)) {
        last_error_ = auth_file_path_ + " could not be opened for writing: " + *reason;
        core_.log(LogLevel::error, last_error_);
        whole_write_needed_ = true;
        return false;
    }
    whole_write_needed_ = false;
    keep_read_file_ = false;
    note_file_identity();
    // The file holds every change now; a crash before the journal is gone
    // only replays lines the file already has.
    if (auto reason = journal_.remove())
        core_.log(LogLevel::error, "Could not remove " + journal_.path() + ": " + *reason);
    pending_.clear();
    last_error_.clear();
    return true;
}

AuthModule::FileIdentity AuthModule::identity_of(const std::string& path) {
    FileIdentity id;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return id;
    id.dev = static_cast<unsigned long long>(st.st_dev);
    id.ino = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<unsigned long long>(st.st_size);
    id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.known = true;
    return id;
}

void AuthModule::note_file_identity() { file_identity_ = identity_of(auth_file_path_); }

bool AuthModule::file_is_as_written() const { return identity_of(auth_file_path_) == file_identity_; }

// A crash during a whole write leaves its temporary file (".auth.txt.XXXXXX",
// never renamed, so never the account file); the old file stayed whole.
void AuthModule::remove_cut_off_rewrites() {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(auth_file_path_).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == std::string(".auth.txt.XXXXXX").size() && name.rfind(".auth.txt.", 0) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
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
