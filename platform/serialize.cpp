/*
 * Writes a tree of values as Lua source, the word "return" and one literal, and reads such text
 * back without running it. Writing is a mutual recursion of write_value and write_table that
 * appends to one string; reading is a recursive descent whose methods share the text and a
 * position in it. The two halves must agree: the reader has to accept every spelling the writer
 * produces, and both bound nesting by serialize_max_depth. The writer puts nil where it cannot
 * express a value and goes on, while the reader gives up on the whole text and the caller gets
 * nil.
 */
#include "platform/serialize.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace tolvane {

namespace {

// Words that Lua reserves: as table keys they must be quoted, so a field named end is written
// ["end"] = 1, not end = 1.
constexpr std::string_view keywords[] = {"and",  "break", "do",     "else", "elseif", "end",   "false", "for",
                                         "function", "goto", "if", "in",   "local",  "nil",   "not",   "or",
                                         "repeat", "return", "then", "true", "until",  "while"};

// Decides whether a key may stand bare before "=". Letters are tested as ASCII ranges, so the
// answer does not depend on the locale.
bool is_identifier(const std::string& s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0])) return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    for (std::string_view k : keywords)
        if (s == k) return false;
    return true;
}

// NaN and the infinities have no literal of their own: NaN becomes an expression that
// Reader::value() matches as text, infinity a number too large for a double.
void write_number(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "(0/0)";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "1e999" : "-1e999";
        return;
    }
    // The text of printf's "%.0f" and "%.17g" (to_chars with a precision
    // writes as printf does in the C locale), without printf's cost: saves
    // write many numbers.
    char buf[40];
    // Whole numbers below 2^53 are written without exponent or fraction, and minus zero as 0. The
    // rest get 17 significant digits, enough to read back the same double: 0.1 becomes
    // 0.10000000000000001. Neither form can fill the buffer, so the result's error code needs no
    // test.
    const std::to_chars_result r =
        d == std::floor(d) && std::fabs(d) < 9007199254740992.0
            ? std::to_chars(buf, buf + sizeof buf, d == 0 ? 0.0 : d, std::chars_format::fixed, 0)
            : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
    out.append(buf, r.ptr);
}

void write_value(std::string& out, const Value& v, int depth);

// List items go first and without keys, because their position is their index; fields follow as
// key = value, giving for example {1, 2, a = 3}.
void write_table(std::string& out, const Table& t, int depth) {
    out += '{';
    bool first = true;
    auto sep = [&] {
        if (!first) out += ", ";
        first = false;
    };
    for (const Value& item : t.list) {
        sep();
        write_value(out, item, depth + 1);
    }
    for (const auto& [key, value] : t.fields) {
        // A nil field equals an absent one and is dropped. A nil in the list above is written out,
        // since leaving it out would shift the items after it.
        if (value.is_nil()) continue;
        sep();
        if (is_identifier(key)) {
            out += key;
        } else {
            out += '[';
            out += quote_string(key);
            out += ']';
        }
        out += " = ";
        write_value(out, value, depth + 1);
    }
    out += '}';
}

// The depth test also ends the recursion for a table that contains itself: at the limit "nil"
// stands in its place. Null table pointers end up there too.
void write_value(std::string& out, const Value& v, int depth) {
    if (v.is_bool()) out += v.as_bool() ? "true" : "false";
    else if (v.is_number()) write_number(out, v.as_number());
    else if (v.is_string()) out += quote_string(v.as_string());
    else if (v.is_table() && v.as_table() && depth < serialize_max_depth) write_table(out, *v.as_table(), depth);
    else out += "nil";
}

// A recursive-descent reader of the literal forms. Every failure makes the
// whole text unreadable.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Accepts one value with an optional "return" before it and an optional ";" after it. Anything
    // left over makes the text unreadable.
    std::optional<Value> document() {
        skip();
        if (word("return")) skip();
        auto v = value(0);
        if (!v) return std::nullopt;
        skip();
        if (peek() == ';') {
            ++pos_;
            skip();
        }
        if (pos_ != s_.size()) return std::nullopt;
        return v;
    }

private:
    // Answers '\0' at the end, so callers can compare without a bounds check; a real zero byte
    // looks the same, which is why loops use at_end().
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    bool at_end() const { return pos_ >= s_.size(); }

    // Passes white space and "--" comments up to the end of their line. A single '-' stops it, so
    // the sign of -5 is left for number().
    void skip() {
        while (!at_end()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '-') {
                while (!at_end() && s_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    static bool ident_char(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9');
    }

    // Consumes `w` when it stands as a whole word here.
    bool word(std::string_view w) {
        if (s_.substr(pos_, w.size()) != w) return false;
        // Without this test "nilly" would be read as nil followed by stray letters.
        if (pos_ + w.size() < s_.size() && ident_char(s_[pos_ + w.size()])) return false;
        pos_ += w.size();
        return true;
    }

    std::optional<Value> value(int depth) {
        skip();
        char c = peek();
        if (c == '{') return table(depth);
        if (c == '"' || c == '\'') {
            auto s = string();
            if (!s) return std::nullopt;
            return Value(std::move(*s));
        }
        if (word("nil")) return Value();
        if (word("true")) return Value(true);
        if (word("false")) return Value(false);
        if (s_.substr(pos_, 5) == "(0/0)") {
            pos_ += 5;
            return Value(std::nan(""));
        }
        if (c == '-' || c == '.' || (c >= '0' && c <= '9')) return number();
        return std::nullopt;
    }

    // Collects every character that could belong to a decimal or hexadecimal number, then lets
    // strtod judge: 0x1F gives 31, while 1.2.3 is refused because strtod stops before the end.
    std::optional<Value> number() {
        std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        while (!at_end()) {
            char c = s_[pos_];
            // A sign inside a number counts only straight after an exponent letter, as in 1e-5.
            bool exp_sign = (c == '+' || c == '-') && pos_ > start && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E');
            if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == 'x' || c == 'X' ||
                (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || exp_sign)
                ++pos_;
            else
                break;
        }
        std::string text(s_.substr(start, pos_ - start));
        if (text.empty() || text == "-") return std::nullopt;
        errno = 0;
        char* end = nullptr;
        // A result out of range is not refused: 1e999 comes back as infinity, which write_number
        // relies on.
        double d = std::strtod(text.c_str(), &end);
        if (end != text.c_str() + text.size()) return std::nullopt;
        return Value(d);
    }

    // Expects the position on the opening quote, and the same character must close the string. A
    // bare line break or an unknown escape fails; a backslash before a line break keeps the break.
    std::optional<std::string> string() {
        const char quote = s_[pos_++];
        std::string out;
        while (true) {
            if (at_end()) return std::nullopt;
            char c = s_[pos_++];
            if (c == quote) return out;
            if (c == '\n') return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return std::nullopt;
            char e = s_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case '\n': out += '\n'; break;
            case 'x': {
                int v = 0;
                for (int k = 0; k < 2; ++k) {
                    int h = at_end() ? -1 : hex(s_[pos_]);
                    if (h < 0) return std::nullopt;
                    v = v * 16 + h;
                    ++pos_;
                }
                out += static_cast<char>(v);
                break;
            }
            default:
                if (e >= '0' && e <= '9') {
                    // Takes one to three decimal digits: \65 is 'A', \0651 is 'A' followed by '1',
                    // and \300 is refused because it exceeds a byte.
                    int v = e - '0';
                    for (int k = 0; k < 2 && !at_end() && s_[pos_] >= '0' && s_[pos_] <= '9'; ++k)
                        v = v * 10 + (s_[pos_++] - '0');
                    if (v > 255) return std::nullopt;
                    out += static_cast<char>(v);
                } else {
                    return std::nullopt;
                }
            }
        }
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Stores `v` under a key read in brackets: the next list index appends,
    // other keys become named fields (numbers by their text).
    static bool store(Table& t, const Value& key, Value v) {
        if (key.is_string()) {
            t.fields[key.as_string()] = std::move(v);
            return true;
        }
        // Booleans, nil, tables and NaN cannot be keys; one of them fails the whole text.
        if (!key.is_number() || std::isnan(key.as_number())) return false;
        const double k = key.as_number();
        // With two items in the list, [3] appends and [5] becomes the field "5". The order in the
        // text matters: in {[2] = "b", [1] = "a"} the 2 comes before its turn and stays a field.
        if (k == static_cast<double>(t.list.size() + 1)) {
            t.list.push_back(std::move(v));
            return true;
        }
        std::string text;
        // Using the writer's spelling gives equal numbers one key: 5 and 5.0 both become "5".
        write_number(text, k);
        t.fields[text] = std::move(v);
        return true;
    }

    std::optional<Value> table(int depth) {
        // Refuses deeper nesting instead of cutting it off, which also bounds the recursion on the
        // stack. The writer opens no table at this depth, so its own output passes.
        if (depth >= serialize_max_depth) return std::nullopt;
        ++pos_;   // '{'
        auto t = make_table();
        while (true) {
            skip();
            if (peek() == '}') {
                ++pos_;
                return Value(t);
            }
            if (peek() == '[') {
                ++pos_;
                auto key = value(depth + 1);
                skip();
                if (!key || peek() != ']') return std::nullopt;
                ++pos_;
                skip();
                if (peek() != '=') return std::nullopt;
                ++pos_;
                auto v = value(depth + 1);
                if (!v || !store(*t, *key, std::move(*v))) return std::nullopt;
            } else if (is_name_start(peek()) && named_field_ahead()) {
                std::size_t start = pos_;
                while (!at_end() && ident_char(s_[pos_])) ++pos_;
                std::string key(s_.substr(start, pos_ - start));
                // named_field_ahead() has already seen the "=", so after the white space it can be
                // stepped over without a test.
                skip();
                ++pos_;   // '='
                auto v = value(depth + 1);
                if (!v) return std::nullopt;
                t->fields[key] = std::move(*v);
            } else {
                auto v = value(depth + 1);
                if (!v) return std::nullopt;
                t->list.push_back(std::move(*v));
            }
            skip();
            // A separator may precede the closing brace, as in {1, 2,}, but two entries need one
            // between them: {1 2} fails.
            if (peek() == ',' || peek() == ';') {
                ++pos_;
            } else if (peek() != '}') {
                return std::nullopt;
            }
        }
    }

    static bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

    // Whether an identifier followed by "=" (not "==") starts here.
    bool named_field_ahead() const {
        // Looks ahead on a copy of the position, so when the answer is no, as for {true}, value()
        // still reads the word from its start.
        std::size_t p = pos_;
        while (p < s_.size() && ident_char(s_[p])) ++p;
        while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\n' || s_[p] == '\r')) ++p;
        return p < s_.size() && s_[p] == '=' && (p + 1 >= s_.size() || s_[p + 1] != '=');
    }

    std::string_view s_;
    // Must not pass s_.size(): substr() throws for a start beyond the end.
    std::size_t pos_ = 0;
};

}  // namespace

std::string quote_string(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Where char is signed, bytes from 128 up would be negative and pass the test for control
        // characters below; as unsigned they are copied unchanged.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 32 || c == 127) {
                // Three digits, so a following digit cannot join the escape.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(c));
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void append_number_literal(std::string& out, double d) { write_number(out, d); }

std::string serialize(const Value& value) {
    std::string out = "return ";
    write_value(out, value, 0);
    return out;
}

// Nil is the answer both for unreadable text and for a text that holds nil; the caller cannot tell
// the two apart.
Value deserialize(const std::string& text) {
    Reader reader(text);
    auto v = reader.document();
    return v ? std::move(*v) : Value();
}

}  // namespace tolvane
