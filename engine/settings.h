#pragma once
// The settings store: "key = value" lines read from "tolvane.conf" (or the
// file given with --config), a table of documented defaults, and an in-memory
// layer of overrides that is never written back (tests, the console's
// administrator name). Values changed through set() are written back to the
// file on save(), keeping its comments and the order of its lines.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace engine {

// What a setting's value must be. Keys outside the table take any one-line text.
enum class SettingKind {
    text,       // any one-line text
    flag,       // true/false, yes/no, on/off, 1/0
    number,     // a finite number from `lo` to `hi`
    whole,      // a whole number from `lo` to `hi`
    choice,     // one of the words in `choices` ("flat|empty")
    position,   // position text "(x,y,z)"
};

class Settings {
public:
    // One row of the table of settings: every setting the engine or the game
    // reads, what its value must be and its default. The values are checked
    // here, once, when they are read or set, so a reader elsewhere can take
    // them as they come.
    struct Default {
        const char* key;
        const char* value;   // nullptr: absent unless set (absence has a meaning)
        const char* meaning;
        SettingKind kind = SettingKind::text;
        double lo = 0, hi = 0;          // number and whole
        const char* choices = nullptr;  // choice: words joined by "|"
    };
    static const std::vector<Default>& defaults();
    static const Default* find(const std::string& key);

    // Whether `value` suits `key`: what is wrong and what is expected when it
    // does not, as in `the setting "port" must be from 0 to 65535, not 310044`.
    static tolvane::Result<void> check(const std::string& key, const std::string& value);
    // What `key` takes, in words ("a whole number from 0 to 65535").
    static std::string expected(const Default& d);
    // The settings that only make sense together (the TLS pair), once the
    // file and the overrides are in.
    tolvane::Result<void> check_together() const;

    // Reads the file; a missing file is an empty one, unless `must_exist`
    // (a file the operator named). A malformed line or a value that does not
    // suit its key is an error naming the file and the line number; nothing
    // is loaded then.
    tolvane::Result<void> load(const std::filesystem::path& file, bool must_exist = false);
    // Parses text as if read from `file_name` (used by load and by tests).
    tolvane::Result<void> parse(const std::string& text, const std::string& file_name);

    // Lookup order: overrides, values set or read from the file, defaults.
    std::optional<std::string> get(const std::string& key) const;
    // "true"/"1"/"yes"/"on" are true, "false"/"0"/"no"/"off" false, else fallback.
    bool get_bool(const std::string& key, bool fallback = false) const;
    std::optional<double> get_number(const std::string& key) const;

    // Changes a value (without blanks around it, as the file keeps it) and
    // marks it for saving. Refused, saying why: a key that is not a plain
    // word, a value with a line break, a value that does not suit its key.
    tolvane::Result<void> set(const std::string& key, const std::string& value);
    // Takes precedence over everything; never saved. Refused like set().
    tolvane::Result<void> set_override(const std::string& key, const std::string& value);

    // Writes changed values back: a temporary file beside the target, flushed
    // to disk, then renamed over it, so a crash leaves the old or the new file.
    tolvane::Result<void> save();
    bool dirty() const { return !changed_.empty(); }
    // Changes whenever a value may have changed (set, set_override, load,
    // parse): who keeps values read from here reads them again when it
    // differs. Revisions are unique in the process, so a copy of other
    // settings never looks like an unchanged self.
    std::uint64_t revision() const { return revision_; }
    const std::filesystem::path& file() const { return file_; }

    static bool valid_key(const std::string& key);
    // The key of the table a key the table does not know is most likely a
    // misspelling of (one or two letters off, or two swapped); nothing when
    // it is near none, so a package's own setting passes without a word.
    static std::optional<std::string> near_key(const std::string& key);
    // What the last load or parse found worth a warning, one line each with
    // the file and line number: keys near one of the table's.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    struct Line {
        std::string text;                  // the line as read (comments, blanks)
        std::optional<std::string> key;    // set for "key = value" lines
    };
    std::filesystem::path file_;
    std::vector<Line> lines_;
    std::map<std::string, std::string> values_;
    std::map<std::string, std::string> overrides_;
    std::vector<std::string> changed_;     // keys set since the last save, in order
    std::vector<std::string> warnings_;
    std::uint64_t revision_ = next_revision();
    static std::uint64_t next_revision();
};

// Reads "true"/"false" and their synonyms; nothing for anything else.
std::optional<bool> parse_bool(const std::string& text);

}  // namespace engine
