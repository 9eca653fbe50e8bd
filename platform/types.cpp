#include "platform/types.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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
