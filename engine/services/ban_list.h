#pragma once
// The ban list: entries of an address and a player name, kept in the world
// directory's "ipban.txt", one "address|name" line each. A ban shuts out both
// the address and the name. Every change rewrites the file safely.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace engine {

class BanList {
public:
    struct Entry {
        std::string address;
        std::string name;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // A missing file is an empty list; malformed lines are skipped and named
    // in the returned warning (the list still loads). They are written back
    // as they stand whenever the file is rewritten, so an operator's typo
    // can still be mended by hand.
    tolvane::Result<void> load(const std::filesystem::path& file);

    // Adds a ban and saves. Names and addresses with "|", "," or line breaks
    // are refused (they could not be read back).
    tolvane::Result<void> add(const std::string& address, const std::string& name);
    // Removes every entry whose address or name is `name_or_address` and
    // saves; false when there was none (nothing saved then). An error when
    // the file could not be saved (the entries are gone from memory anyway).
    tolvane::Result<bool> remove(const std::string& name_or_address);

    bool is_banned(const std::string& name, const std::string& address) const;
    // "address|name" of the entries matching the name or address, joined by ", ".
    std::string description(const std::string& name_or_address) const;
    // Every entry, "address|name" joined by ", ".
    std::string list_text() const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    tolvane::Result<void> save() const;
    std::filesystem::path file_;
    std::vector<Entry> entries_;
    std::vector<std::string> unreadable_;   // malformed lines, kept verbatim
};

}  // namespace engine
