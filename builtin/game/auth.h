#pragma once
// Player accounts: the authentication handler, the account table and the
// account file "auth.txt", and the text form of privilege sets.
//
// The host reaches accounts only through get_auth_handler(), so an add-on
// handler registered by a package takes effect everywhere at once.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/types.h"
#include "platform/value.h"

namespace tolvane {

class Core;

// ------------------------------------------------------------ privilege text
// Splits at `delim`, drops empty pieces, trims white space from each.
PrivSet string_to_privs(const std::string& str, const std::string& delim = ",");
inline PrivSet string_to_privs(const char* str, const std::string& delim = ",") {
    return string_to_privs(std::string(str), delim);
}
// The same for a dynamic value: nothing when it is not text.
std::optional<PrivSet> string_to_privs(const Value& str, const std::string& delim = ",");
// The held names joined by `delim` (sorted, so {a, b} gives "a,b").
std::string privs_to_string(const PrivSet& privs, const std::string& delim = ",");
// Names mapped to false are left out.
std::string privs_to_string(const std::map<std::string, bool>& privs, const std::string& delim = ",");

// ------------------------------------------------------------ name encoding
// Bytes other than ASCII letters, digits, "_", " " and "-" become "%XX"; then
// spaces become "+".
std::string uri_encode(const std::string& text);

// ------------------------------------------------------------ accounts
struct AuthEntry {
    std::string password;                  // the hash as the host made it; "" for no password
    PrivSet privileges;                    // stored privileges (a view may hold more)
    std::optional<std::int64_t> last_login;  // seconds since the epoch
    friend bool operator==(const AuthEntry&, const AuthEntry&) = default;
};
using AuthTable = std::unordered_map<std::string, AuthEntry>;

// An authentication handler. An add-on handler may leave operations empty;
// the pass-throughs then answer false.
struct AuthHandler {
    std::function<std::optional<AuthEntry>(const std::string& name)> get_auth;
    std::function<void(const std::string& name, const std::string& password)> create_auth;
    std::function<bool(const std::string& name, const std::string& password)> set_password;
    std::function<void(const std::string& name, const PrivSet& privs)> set_privileges;
    std::function<bool()> reload;
    std::function<void(const std::string& name)> record_login;
};

// The account file's text form. Parsing fails with the message
// "Invalid line in auth.txt: {quoted line}".
struct AuthFileParse {
    std::optional<AuthTable> table;
    std::string error;
};
AuthFileParse parse_auth_file(const std::string& text);
std::string serialize_auth_file(const AuthTable& table);
// The same, or nothing when an entry could not be read back as written (an
// empty name; ":" or a line break in the password; ":", "," or a line break
// in a privilege name): then `bad_name` names it.
std::optional<std::string> serialize_auth_file_checked(const AuthTable& table, std::string* bad_name = nullptr);
// Appends the account's line. With `check`, an entry that could not be read
// back as written appends nothing and gives false.
bool append_auth_line(std::string& out, const std::string& name, const AuthEntry& entry, bool check);

// Replaces the file at `path` with `content` so that a failure at any point
// leaves the old file whole: a temporary file in the same directory, flushed
// to disk, renamed over the old one. With `keep_old_as`, the file being
// replaced stays under that name (a hard link: no copy), replacing what was
// kept there before. Nothing on success, else the reason.
std::optional<std::string> write_file_safely(const std::string& path, const std::string& content,
                                             const std::string* keep_old_as = nullptr);

// What a restart reads: "auth.txt" (`path`), then the journal beside it
// (`path` + ".journal") replayed line by line, a later line replacing the
// account's earlier one. A last journal line without its line feed was cut
// off by a crash before its append was acknowledged and is ignored.
struct AccountFiles {
    std::optional<AuthTable> table;  // nothing when a line is invalid (see `error`)
    std::string error;
    bool file_found = false;         // "auth.txt" could be opened
    std::string file_error;          // else why not
    std::size_t journal_lines = 0;   // complete journal lines replayed
    // The file's last line, quoted, when the file does not end with a line
    // feed: the server ends every line it writes, so the file was cut off
    // there (or written by hand). Empty otherwise.
    std::string unterminated_line;
};
AccountFiles read_account_files(const std::string& path, bool with_journal = true);

// The append-only journal beside "auth.txt": each change to the table is
// appended as the account's line and flushed to disk before the operation
// returns, so an acknowledged change survives a crash without rewriting the
// whole file.
class AuthJournal {
public:
    explicit AuthJournal(std::string path = {}) : path_(std::move(path)) {}
    ~AuthJournal();
    AuthJournal(const AuthJournal&) = delete;
    AuthJournal& operator=(const AuthJournal&) = delete;
    void set_path(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }
    // Appends `lines` (whole lines) and flushes them to disk. A failure leaves
    // the journal as it was before the call. Nothing on success, else the reason.
    std::optional<std::string> append(const std::string& lines);
    // Removes the journal once its lines are in "auth.txt".
    std::optional<std::string> remove();
    std::size_t bytes() const { return bytes_; }
    // Takes up a journal found at start-up (its complete lines were replayed).
    void adopt_existing();

private:
    std::optional<std::string> open_for_append();
    std::string path_;
    int fd_ = -1;
    std::size_t bytes_ = 0;
};

class AuthModule {
public:
    explicit AuthModule(Core& core);
    // Reads the account file (a bad line stops start-up: RegistrationError),
    // sets up the built-in handler and registers the join hook.
    void start();

    // ----- the core table's fields of this module
    const std::string& auth_file_path() const { return auth_file_path_; }
    // The built-in handler's table, keyed by the decoded name.
    const AuthTable& auth_table() const { return auth_table_; }
    const AuthHandler& builtin_auth_handler() const { return builtin_; }
    const std::optional<AuthHandler>& registered_auth_handler() const { return registered_; }
    const std::string& registered_auth_handler_modname() const { return registered_modname_; }

    // Called while packages load; a second one is a RegistrationError.
    void register_authentication_handler(AuthHandler handler);
    // The add-on handler if one is registered, else the built-in one.
    const AuthHandler& get_auth_handler() const { return registered_ ? *registered_ : builtin_; }

    // Pass-throughs to the current handler; false when it lacks the operation.
    bool set_player_password(const std::string& name, const std::string& password_hash);
    bool set_player_privs(const std::string& name, const PrivSet& privs);
    bool auth_reload();

    // The last error of a read or a save ("" when the last one worked).
    const std::string& last_error() const { return last_error_; }

    // Writes "auth.txt" whole from the table and removes the journal. Runs
    // a short while after the first change that only the journal holds, when
    // the journal has grown as large as the file, at start-up after a replay
    // and at shutdown. False when the file could not be written (the journal
    // then stays and still holds every change).
    bool fold_journal();
    // Seconds after the first journaled change until the fold.
    static constexpr double kFoldDelay = 2.0;

private:
    enum class ReadResult { read, missing, invalid };
    ReadResult read_auth_file(bool with_journal);
    bool save_auth_file();
    bool write_whole_file();
    void note_file_identity();
    bool file_is_as_written() const;
    // The account's line must be written anew at the next save.
    void line_changed(const std::string& name) {
        if (changed_lines_.size() > auth_table_.size()) all_lines_changed_ = true;
        else changed_lines_.push_back(name);
    }
    PrivSet default_privs() const;
    void refuse_lost_accounts();
    void remove_cut_off_rewrites();
    void builtin_create_auth(const std::string& name, const std::string& password);

    Core& core_;
    std::string auth_file_path_;
    AuthTable auth_table_;
    // Each account's line as last saved: a save (every login) encodes only
    // the accounts changed since, then joins the lines.
    std::unordered_map<std::string, std::string> lines_;
    std::size_t lines_bytes_ = 0;
    std::vector<std::string> changed_lines_;
    bool all_lines_changed_ = true;
    // The file as read (at start-up or by a reload) held accounts and has
    // not been rewritten since: the next save keeps it as "auth.txt.bak".
    // So the kept file is the last one read with accounts; neither an empty
    // file nor the rewrites of one run replace it.
    bool keep_read_file_ = false;
    // Changes since the last whole write of "auth.txt" live in the journal;
    // `pending_` names their accounts, for the operator when a reload of an
    // edited file drops them.
    AuthJournal journal_;
    std::vector<std::string> pending_;
    bool fold_scheduled_ = false;
    bool whole_write_needed_ = false;  // a journal append failed: the next save writes the file whole
    // "auth.txt" as last read or written (device, inode, size, modification
    // time): a reload tells an operator's edit from the server's own file.
    struct FileIdentity {
        unsigned long long dev = 0, ino = 0, size = 0;
        long long mtime_ns = 0;
        bool known = false;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };
    static FileIdentity identity_of(const std::string& path);
    FileIdentity file_identity_;
    AuthHandler builtin_;
    std::optional<AuthHandler> registered_;
    std::string registered_modname_;
    std::string last_error_;
    std::string unterminated_line_;   // of the file as read at start-up (AccountFiles)
};

}  // namespace tolvane
