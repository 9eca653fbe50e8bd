// The book record's text form: the value serializer's record syntax,
//     return {["owner"] = "...", ["text"] = "...", ["title"] = "..."}
// with strings in double quotes and "\", the quote and control characters
// escaped as "\\", "\"", "\n", "\r" and "\ddd".
#include <cctype>

#include "games/tolvane_game/mods/default/book.h"

namespace tolvane::default_pkg {

namespace {

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 32 || c == 127) {
            out += "\\" + std::to_string(static_cast<int>(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}

    void skip_space() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    bool accept(const std::string& word) {
        skip_space();
        if (s_.compare(i_, word.size(), word) != 0) return false;
        i_ += word.size();
        return true;
    }
    std::optional<std::string> string() {
        skip_space();
        if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
        ++i_;
        std::string out;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            char e = s_[i_++];
            if (e == 'n') {
                out += '\n';
            } else if (e == 'r') {
                out += '\r';
            } else if (std::isdigit(static_cast<unsigned char>(e))) {
                int code = e - '0';
                for (int k = 0; k < 2 && i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])); ++k)
                    code = code * 10 + (s_[i_++] - '0');
                if (code > 255) return std::nullopt;
                out += static_cast<char>(code);
            } else {
                out += e;
            }
        }
        return std::nullopt;
    }
    bool at_end() {
        skip_space();
        return i_ == s_.size();
    }

private:
    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

std::string write_book_record(const BookRecord& r) {
    return "return {[\"owner\"] = " + quote(r.owner) + ", [\"text\"] = " + quote(r.text) +
           ", [\"title\"] = " + quote(r.title) + "}";
}

std::optional<BookRecord> read_book_record(const std::string& metadata) {
    Reader in(metadata);
    if (!in.accept("return") || !in.accept("{")) return std::nullopt;
    BookRecord r;
    if (in.accept("}")) return in.at_end() ? std::optional<BookRecord>(r) : std::nullopt;
    for (;;) {
        if (!in.accept("[")) return std::nullopt;
        auto key = in.string();
        if (!key || !in.accept("]") || !in.accept("=")) return std::nullopt;
        auto value = in.string();
        if (!value) return std::nullopt;
        if (*key == "title") r.title = *value;
        else if (*key == "text") r.text = *value;
        else if (*key == "owner") r.owner = *value;
        if (in.accept("}")) break;
        if (!in.accept(",")) return std::nullopt;
        if (in.accept("}")) break;
    }
    if (!in.at_end()) return std::nullopt;
    return r;
}

}  // namespace tolvane::default_pkg
