/*
 * Keeps bans in memory and mirrors them to a text file. load() must come first, because it sets
 * the path that later saves write to. Adding a ban or removing a match changes the entries and
 * then rewrites the whole file, while the lookups read memory alone. Lines that could not be
 * parsed are carried along and written back too.
 */
#include "engine/services/ban_list.h"

#include <algorithm>

#include "engine/file_util.h"

namespace engine {

using tolvane::Error;
using tolvane::Result;

namespace {

// "|" separates the two fields, a line break ends an entry and "," joins entries in the text
// lists, so none of them may occur inside a field.
bool valid_field(const std::string& s) { return !s.empty() && s.find_first_of("|,\n\r") == std::string::npos; }

std::string entry_text(const BanList::Entry& e) { return e.address + "|" + e.name; }

}  // namespace

Result<void> BanList::load(const std::filesystem::path& file) {
    file_ = file;
    entries_.clear();
    unreadable_.clear();
    auto text = read_file(file);
    if (!text) return {};
    std::string skipped;
    std::size_t start = 0, line_no = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // A last line without a line break runs to the end of the text; `start` then lies past the
        // end and the loop stops.
        if (end == std::string::npos) end = text->size();
        std::string raw = text->substr(start, end - start);
        const std::string line = trim(raw);
        start = end + 1;
        ++line_no;
        if (line.empty()) continue;
        const std::size_t bar = line.find('|');
        Entry e;
        if (bar != std::string::npos) {
            // Splits at the first bar, so "a|b|c" gives the name "b|c", which valid_field refuses.
            // Without a bar both fields stay empty and are refused too.
            e.address = line.substr(0, bar);
            e.name = line.substr(bar + 1);
        }
        if (!valid_field(e.address) || !valid_field(e.name)) {
            skipped += (skipped.empty() ? "" : ", ") + std::to_string(line_no);
            // The untrimmed line is kept, less its "\r", since save() ends lines with "\n" alone.
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            unreadable_.push_back(std::move(raw));
            continue;
        }
        entries_.push_back(std::move(e));
    }
    if (!skipped.empty()) return Error(file.string() + ": malformed lines skipped: " + skipped);
    return {};
}

Result<void> BanList::save() const {
    std::string out;
    // Valid entries go first, so malformed lines move to the end of the file; blank lines were
    // dropped on loading.
    for (const auto& e : entries_) out += entry_text(e) + "\n";
    for (const auto& line : unreadable_) out += line + "\n";
    return write_file_atomic(file_, out);
}

Result<void> BanList::add(const std::string& address, const std::string& name) {
    if (!valid_field(address) || !valid_field(name))
        return Error("a ban needs an address and a name without \"|\", \",\" or line breaks");
    Entry e{address, name};
    // A duplicate is not added twice but the file is still written, so repeating an add after a
    // failed save tries the write again.
    if (std::find(entries_.begin(), entries_.end(), e) == entries_.end()) entries_.push_back(e);
    return save();
}

Result<bool> BanList::remove(const std::string& name_or_address) {
    const auto before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.name == name_or_address || e.address == name_or_address; });
    if (entries_.size() == before) return false;
    if (Result<void> s = save(); !s) return s.error();
    return true;
}

bool BanList::is_banned(const std::string& name, const std::string& address) const {
    // Either match is enough. An empty address matches nothing, which leaves the name to decide.
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.name == name || (!address.empty() && e.address == address); });
}

std::string BanList::description(const std::string& name_or_address) const {
    std::string out;
    for (const auto& e : entries_)
        if (e.name == name_or_address || e.address == name_or_address)
            out += (out.empty() ? "" : ", ") + entry_text(e);
    return out;
}

std::string BanList::list_text() const {
    std::string out;
    for (const auto& e : entries_) out += (out.empty() ? "" : ", ") + entry_text(e);
    return out;
}

}  // namespace engine
