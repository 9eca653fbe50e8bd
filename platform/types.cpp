#include "platform/types.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace tolvane {

namespace {

void write_coord(std::string& out, double v) {
    char buf[40];
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
    else
        std::snprintf(buf, sizeof buf, "%.17g", v);
    out += buf;
}

}  // namespace

// The table of node names: entries are never moved or freed (a deque keeps
// its elements where they are), so a NodeName may point at one from any
// thread at any time; only adding and finding take the lock. The table
// itself is never destroyed, so names in static objects stay valid to the end.
const NodeName::Entry* NodeName::intern(std::string_view text) {
    struct Table {
        std::mutex mutex;
        std::deque<Entry> entries;
        std::unordered_map<std::string_view, const Entry*> by_text;
    };
    static Table* const table = new Table;
    std::lock_guard lock(table->mutex);
    if (auto it = table->by_text.find(text); it != table->by_text.end()) return it->second;
    Entry& e = table->entries.emplace_back(Entry{std::string(text), static_cast<std::uint32_t>(table->entries.size())});
    table->by_text.emplace(std::string_view(e.text), &e);
    return &e;
}

const NodeName::Entry* NodeName::empty_entry() {
    static const Entry* const empty = intern("");
    return empty;
}

const NodeName& NodeName::air() {
    static const NodeName name("air");
    return name;
}

std::ostream& operator<<(std::ostream& out, const NodeName& name) { return out << name.str(); }

std::string form_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '[' || c == ']' || c == ';' || c == ',') out += '\\';
        out += c;
    }
    return out;
}

std::string pos_to_string(Pos p) {
    std::string out = "(";
    write_coord(out, p.x);
    out += ',';
    write_coord(out, p.y);
    out += ',';
    write_coord(out, p.z);
    out += ')';
    return out;
}

std::optional<Pos> string_to_pos(const std::string& text) {
    const char* s = text.c_str();
    auto skip = [&] {
        while (*s == ' ' || *s == '\t') ++s;
    };
    auto number = [&](double& out) {
        skip();
        char* end = nullptr;
        out = std::strtod(s, &end);
        if (end == s || !std::isfinite(out)) return false;
        s = end;
        skip();
        return true;
    };
    skip();
    const bool paren = *s == '(';
    if (paren) ++s;
    Pos p;
    if (!number(p.x) || *s++ != ',') return std::nullopt;
    if (!number(p.y) || *s++ != ',') return std::nullopt;
    if (!number(p.z)) return std::nullopt;
    if (paren && *s++ != ')') return std::nullopt;
    skip();
    if (*s != '\0') return std::nullopt;
    return p;
}

}  // namespace tolvane
