#pragma once
// The settings store: "key = value" lines read from "tolvane.conf" (or the
// file given with --config), a table of documented defaults, and an in-memory
// layer of overrides that is never written back (tests, the console's
// administrator name). Values changed through set() are written back to the
// file on save(), keeping its comments and the order of its lines.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace engine {

class Settings {
public:
    struct Default {
        const char* key;
        const char* value;   // nullptr: absent unless set (absence has a meaning)
        const char* meaning;
    };
    // Every setting the engine or the game reads, with its default.
    static const std::vector<Default>& defaults();

    // Reads the file; a missing file is an empty one. A malformed line is an
    // error naming the file and the line number; nothing is loaded then.
    tolvane::Result<void> load(const std::filesystem::path& file);
    // Parses text as if read from `file_name` (used by load and by tests).
    tolvane::Result<void> parse(const std::string& text, const std::string& file_name);

    // Lookup order: overrides, values set or read from the file, defaults.
    std::optional<std::string> get(const std::string& key) const;
    // "true"/"1"/"yes"/"on" are true, "false"/"0"/"no"/"off" false, else fallback.
    bool get_bool(const std::string& key, bool fallback = false) const;
    std::optional<double> get_number(const std::string& key) const;

    // Changes a value and marks it for saving. A key that is not a plain word
    // or a value with a line break is refused (false).
    bool set(const std::string& key, const std::string& value);
    // Takes precedence over everything; never saved.
    void set_override(const std::string& key, const std::string& value);

    // Writes changed values back: a temporary file beside the target, flushed
    // to disk, then renamed over it, so a crash leaves the old or the new file.
    tolvane::Result<void> save();
    bool dirty() const { return !changed_.empty(); }
    const std::filesystem::path& file() const { return file_; }

    static bool valid_key(const std::string& key);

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
};

// Reads "true"/"false" and their synonyms; nothing for anything else.
std::optional<bool> parse_bool(const std::string& text);

}  // namespace engine
