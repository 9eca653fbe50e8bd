// The account file's text form, the privilege text operations and the name
// encoding, plus the safe file replacement the account file is written with.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "builtin/game/auth.h"

namespace tolvane {

namespace {

// Fixed ASCII white space, tested by hand so that the result does not depend on the process locale
// the way std::isspace does.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Narrows [b, e) from both ends. For text that is all blanks the first loop runs b up to e, so the
// result is an empty string.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Gives 0 to 15 for a hex digit of either case and -1 for any other byte, so a caller can test and
// convert with the same function.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_lower_hex_letter(char c) { return c >= 'a' && c <= 'f'; }
bool is_upper_hex_letter(char c) { return c >= 'A' && c <= 'F'; }

// "+" becomes a space first, then "%XX" sequences whose letters share one case
// become their byte; any other "%" stays.
std::string uri_decode(const std::string& text) {
    // The plus signs must be turned into spaces before any escape is decoded, because a real plus
    // is stored as "%2B" and has to survive: "a%2Bb+c" becomes "a+b c". In the other order both
    // would end up as spaces.
    std::string spaced = text;
    for (char& c : spaced)
        if (c == '+') c = ' ';
    std::string out;
    out.reserve(spaced.size());
    for (std::size_t i = 0; i < spaced.size(); ++i) {
        // Both digits must lie inside the text, so a "%" with fewer than two characters after it
        // is copied as it stands.
        if (spaced[i] == '%' && i + 2 < spaced.size()) {
            const char a = spaced[i + 1], b = spaced[i + 2];
            // Two letters of different case, as in "%aF", are not taken as an escape. A digit
            // beside a letter, as in "%4a", has no case to clash with and decodes.
            const bool mixed = (is_lower_hex_letter(a) && is_upper_hex_letter(b)) ||
                               (is_upper_hex_letter(a) && is_lower_hex_letter(b));
            if (hex_value(a) >= 0 && hex_value(b) >= 0 && !mixed) {
                out.push_back(static_cast<char>(hex_value(a) * 16 + hex_value(b)));
                // Skips the two digits; the loop's own increment skips the "%".
                i += 2;
                continue;
            }
        }
        out.push_back(spaced[i]);
    }
    return out;
}

// A printable rendering of a line for error messages: quoted, with control
// bytes, quotes, backslashes and non-ASCII bytes escaped.
std::string quote_line(const std::string& line) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "\"";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and c >>
    // 4 would index outside the digit table.
    for (unsigned char c : line) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                out += "\\x";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

// A decimal number as written in the last-login field; nothing for anything else.
std::optional<std::int64_t> parse_login_time(const std::string& field) {
    const std::string t = trim(field);
    if (t.empty()) return std::nullopt;
    // Limits the alphabet before strtod sees the text, since strtod would also accept "inf", "nan"
    // and hexadecimal numbers.
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // The whole field must be consumed, so "12-3" is refused, and a number too large for a double,
    // such as "1e999", is refused through errno.
    if (end != t.c_str() + t.size() || errno != 0 || !std::isfinite(v)) return std::nullopt;
    // Converting a double outside the range of int64 is undefined behaviour. The bound stays just
    // under 2^63, about 9.223e18, so the cast below is defined; it drops any fraction, so "12.9"
    // gives 12.
    if (v < -9.2e18 || v > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// Empty pieces are kept because a field's position gives its meaning: "a::fly" must yield three
// fields with an empty password in the middle. The result has at least one piece, even for an
// empty string.
std::vector<std::string> split_keep_empty(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

// ------------------------------------------------------------ privilege text

PrivSet string_to_privs(const std::string& str, const std::string& delim) {
    PrivSet out;
    // An empty delimiter is found at every position without moving forward, so the loop below
    // would never end. The whole text is taken as one name instead.
    if (delim.empty()) {
        const std::string name = trim(str);
        if (!name.empty()) out.insert(name);
        return out;
    }
    // With "," the text "fly, home,,fly" gives {fly, home}: the blank is trimmed, the empty piece
    // dropped and the repeated name absorbed by the set.
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = str.find(delim, start);
        const std::string piece = str.substr(start, at == std::string::npos ? std::string::npos : at - start);
        // Empty pieces are dropped before trimming; a piece of blanks trims to
        // nothing and is not a name either.
        if (!piece.empty()) {
            const std::string name = trim(piece);
            if (!name.empty()) out.insert(name);
        }
        if (at == std::string::npos) return out;
        start = at + delim.size();
    }
}

std::optional<PrivSet> string_to_privs(const Value& str, const std::string& delim) {
    // Text that is empty still gives an empty set, so a caller can tell "no privileges" from "not
    // text".
    if (!str.is_string()) return std::nullopt;
    return string_to_privs(str.as_string(), delim);
}

std::string privs_to_string(const PrivSet& privs, const std::string& delim) {
    std::string out;
    for (const auto& name : privs) {
        if (!out.empty()) out += delim;
        out += name;
    }
    return out;
}

std::string privs_to_string(const std::map<std::string, bool>& privs, const std::string& delim) {
    std::string out;
    bool first = true;
    for (const auto& [name, held] : privs) {
        if (!held) continue;
        if (!first) out += delim;
        out += name;
        first = false;
    }
    return out;
}

// ------------------------------------------------------------ name encoding

namespace {

// Appends the encoded form of `text` to `out` (no temporary string: a login
// encodes every name in the file).
void append_uri_encoded(std::string& out, const std::string& text) {
    // Iterating as unsigned char keeps both digit lookups within 0 to 15. A "+" in the name
    // becomes "%2B", which keeps it apart from the "+" that stands for a space.
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-';
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            const char esc[3] = {'%', hex[c >> 4], hex[c & 15]};
            out.append(esc, 3);
        }
    }
}

}  // namespace

std::string uri_encode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    append_uri_encoded(out, text);
    return out;
}

// ------------------------------------------------------------ the file

AuthFileParse parse_auth_file(const std::string& text) {
    AuthFileParse result;
    AuthTable table;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // For a last line without a line feed this moves past the end of the text, which ends the
        // loop.
        start = end + 1;
        if (line.empty()) continue;
        std::vector<std::string> fields = split_keep_empty(line, ':');
        // An empty name field would make every later save fail, so it is
        // refused here like a short line.
        if (fields.size() < 3 || fields[0].empty()) {
            result.error = "Invalid line in auth.txt: " + quote_line(line);
            return result;
        }
        AuthEntry entry;
        // Taken byte for byte, neither trimmed nor decoded, matching append_auth_line, which
        // writes it raw.
        entry.password = fields[1];
        entry.privileges = string_to_privs(fields[2], ",");
        // A field that is not a number leaves the time unset rather than failing the line.
        // Trimming there also removes the "\r" of a file with CRLF line ends.
        if (fields.size() >= 4) entry.last_login = parse_login_time(fields[3]);
        // Keyed by the decoded name, so a later line for the same account replaces the earlier
        // one. The journal replay depends on this.
        table[uri_decode(fields[0])] = std::move(entry);
    }
    result.table = std::move(table);
    return result;
}

namespace {

// These bytes are the format's own separators: a ":" inside a value would shift the fields after
// it, and a comma would split one privilege into two. Passwords may hold commas, hence the flag.
bool free_of_separators(const std::string& text, bool comma_too) {
    for (char c : text)
        if (c == ':' || c == '\n' || c == '\r' || (comma_too && c == ',')) return false;
    return true;
}

// One pass over the table: the text, and with `check` the first entry that
// could not be read back as written.
std::string serialize(const AuthTable& table, bool check, const std::string** bad) {
    std::string out;
    // Only a capacity estimate to spare reallocations; longer lines still fit.
    out.reserve(table.size() * 160);
    for (const auto& [name, entry] : table) {
        // Without `check` the append cannot fail, so the unchecked caller may pass a null `bad`.
        // The pointer stored here refers to a key in the table and is valid only as long as the
        // table is.
        if (!append_auth_line(out, name, entry, check)) {
            *bad = &name;
            return {};
        }
    }
    return out;
}

}  // namespace

bool append_auth_line(std::string& out, const std::string& name, const AuthEntry& entry, bool check) {
    if (check && (name.empty() || !free_of_separators(entry.password, false))) return false;
    // Remembers where this line begins, so a privilege refused halfway through can be undone
    // without touching the lines already in `out`.
    const std::size_t start = out.size();
    append_uri_encoded(out, name);
    out += ':';
    out += entry.password;
    out += ':';
    bool first = true;
    for (const auto& priv : entry.privileges) {
        if (check && (priv.empty() || !free_of_separators(priv, true))) {
            out.resize(start);
            return false;
        }
        if (!first) out += ',';
        out += priv;
        first = false;
    }
    out += ':';
    // An unset time leaves the field empty, which parse_login_time reads back as unset. As a
    // whole, name "a b", hash "x", privileges {fly, home} and time 1700 give
    // "a+b:x:fly,home:1700".
    if (entry.last_login) {
        // The longest int64 text is 20 characters, "-9223372036854775808", so to_chars cannot run
        // out of room.
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, *entry.last_login);
        out.append(digits, res.ptr);
    }
    // The line feed also marks a journal line as complete; read_account_files ignores a journal's
    // last line without it.
    out += '\n';
    return true;
}

std::string serialize_auth_file(const AuthTable& table) { return serialize(table, false, nullptr); }

std::optional<std::string> serialize_auth_file_checked(const AuthTable& table, std::string* bad_name) {
    const std::string* bad = nullptr;
    std::string text = serialize(table, true, &bad);
    // On failure the text is empty, and `bad`, not the text, is what tells: an empty table also
    // gives empty text but is a success.
    if (bad) {
        if (bad_name) *bad_name = *bad;
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> write_file_safely(const std::string& path, const std::string& content,
                                             const std::string* keep_old_as) {
    const std::size_t slash = path.find_last_of('/');
    // "auth.txt" gives ".", "/auth.txt" gives "/" and "world/auth.txt" gives "world".
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file shares the target's directory because rename cannot move a file across
    // file systems. mkstemp overwrites the X characters in this buffer, so afterwards `tmp` holds
    // the real name.
    std::string tmp = dir + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return std::string(std::strerror(errno));
    // The error is passed in as a number because unlink may change errno before the message is
    // made.
    auto fail = [&](int err) -> std::optional<std::string> {
        ::unlink(tmp.c_str());
        return std::string(std::strerror(err));
    };
    const char* data = content.data();
    std::size_t left = content.size();
    // write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename. Otherwise a crash could leave the new name
    // pointing at a file whose content never arrived.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(err);
    }
    if (::close(fd) != 0) return fail(errno);
    if (keep_old_as) {
        // A second name for the old file's content, put in place by a rename
        // so the kept copy too is always whole. No old file: nothing to keep.
        const std::string link_tmp = *keep_old_as + ".new";
        ::unlink(link_tmp.c_str());
        // link refuses an existing target, hence the unlink of any leftover first. Keeping the old
        // file is best effort: a failure here does not stop the replacement.
        if (::link(path.c_str(), link_tmp.c_str()) == 0) {
            if (::rename(link_tmp.c_str(), keep_old_as->c_str()) != 0) ::unlink(link_tmp.c_str());
        }
    }
    // The rename swaps the name in one step, so a reader opening `path` finds either the old file
    // or the new one.
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    // The rename itself reaches the disk with the directory.
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // The new file is already in place at this point, so a directory that cannot be opened is not
    // reported as a failed write.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

namespace {

bool read_whole(const std::string& path, std::string& out, std::string* reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (reason) *reason = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // Inserting an empty file's buffer sets the stream's failbit, but str() still gives the empty
    // text wanted here.
    text << in.rdbuf();
    out = text.str();
    return true;
}

std::string dir_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// A created or removed name reaches the disk with its directory.
void sync_dir_of(const std::string& path) {
    // Best effort: callers get no result, as the name change itself has already succeeded.
    const int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

AccountFiles read_account_files(const std::string& path, bool with_journal) {
    AccountFiles out;
    std::string text;
    AuthTable table;
    // A file that cannot be opened is not an error here: the table starts empty, the reason goes
    // to `file_error` and the journal is still replayed.
    if (read_whole(path, text, &out.file_error)) {
        out.file_found = true;
        // The cut-off line is only reported, and parsing goes on with it. With no line feed in the
        // text, rfind gives npos and npos + 1 wraps to 0, so the whole text is quoted.
        if (!text.empty() && text.back() != '\n')
            out.unterminated_line = quote_line(text.substr(text.rfind('\n') + 1));
        AuthFileParse parsed = parse_auth_file(text);
        if (!parsed.table) {
            out.error = std::move(parsed.error);
            return out;
        }
        table = std::move(*parsed.table);
    }
    std::string journal;
    if (with_journal && read_whole(path + ".journal", journal, nullptr)) {
        // Only whole lines were acknowledged; a cut-off last line was not.
        const std::size_t end = journal.rfind('\n');
        // Keeps everything up to and including the last line feed: "a:x::" plus a line feed plus
        // "b:y" is cut to its first 6 bytes. With no line feed at all nothing is left.
        journal.resize(end == std::string::npos ? 0 : end + 1);
        AuthFileParse parsed = parse_auth_file(journal);
        if (!parsed.table) {
            // Must match the start of the message built in parse_auth_file, since its length is
            // used to cut out the quoted line and put the journal's name in front.
            const std::string prefix = "Invalid line in auth.txt: ";
            out.error = "Invalid line in auth.txt.journal: " + parsed.error.substr(prefix.size());
            return out;
        }
        // The parse kept the last line of each name, which is the newest.
        for (auto& [name, entry] : *parsed.table) table[name] = std::move(entry);
        // Counts line feeds, not accounts, so several changes to one account each count.
        out.journal_lines = static_cast<std::size_t>(std::count(journal.begin(), journal.end(), '\n'));
    }
    out.table = std::move(table);
    return out;
}

AuthJournal::~AuthJournal() {
    // Closes only the descriptor. The journal file stays, so changes not yet folded are replayed
    // at the next start.
    if (fd_ >= 0) ::close(fd_);
}

void AuthJournal::adopt_existing() {
    struct stat st{};
    // Takes only the size; the file itself is opened by the first append. No journal counts as 0
    // bytes.
    bytes_ = ::stat(path_.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

std::optional<std::string> AuthJournal::open_for_append() {
    // The descriptor stays open between appends until remove() closes it, so only the first append
    // pays for the opening work.
    if (fd_ >= 0) return std::nullopt;
    struct stat st{};
    // Asked before open, which creates the file and would hide the answer. Only a newly created
    // name needs its directory flushed, below.
    const bool existed = ::stat(path_.c_str(), &st) == 0;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) return std::string(std::strerror(errno));
    if (::fstat(fd_, &st) == 0) bytes_ = static_cast<std::size_t>(st.st_size);
    // A cut-off last line left by a crash would swallow the next line.
    if (bytes_ > 0) {
        char last = '\n';
        if (::pread(fd_, &last, 1, static_cast<off_t>(bytes_ - 1)) == 1 && last != '\n') {
            if (::write(fd_, "\n", 1) == 1) ++bytes_;
        }
    }
    if (!existed) sync_dir_of(path_);
    return std::nullopt;
}

std::optional<std::string> AuthJournal::append(const std::string& lines) {
    if (auto err = open_for_append()) return err;
    const char* data = lines.data();
    std::size_t left = lines.size();
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The change counts as acknowledged only once the data is flushed, so a failed flush is
    // handled like a failed write.
    if (err == 0 && ::fdatasync(fd_) != 0) err = errno;
    if (err != 0) {
        // Cut back what went in, so a later append starts on a line of its own.
        if (::ftruncate(fd_, static_cast<off_t>(bytes_)) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        return std::string(std::strerror(err));
    }
    // Moves forward only after a successful flush, so `bytes_` marks the end of the acknowledged
    // lines and is the length a failed append is cut back to. At 100 bytes, a 40-byte append that
    // stops after 25 is cut back to 100.
    bytes_ += lines.size();
    return std::nullopt;
}

std::optional<std::string> AuthJournal::remove() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes the next append open a new file; writes through the old descriptor would go to a
        // file that no longer has a name.
        fd_ = -1;
    }
    bytes_ = 0;
    if (::unlink(path_.c_str()) != 0) {
        // No journal file means nothing was left to remove, which is success.
        if (errno == ENOENT) return std::nullopt;
        return std::string(std::strerror(errno));
    }
    // Without this a crash could bring the old journal back, and its older lines would then be
    // replayed over the newer "auth.txt".
    sync_dir_of(path_);
    return std::nullopt;
}

}  // namespace tolvane
