/*
 * Reads a schematic's text into keys and cells. Outside a layer a line is split into words and
 * handled by its first one; after a layer line, the next size_z lines are taken raw as rows of
 * symbols, each looked up among the keys defined so far. The first mistake ends the parse with an
 * error that names the line, and load_schematic puts the file's name in front.
 */
#include "engine/mapgen/schematic.h"

#include <map>
#include <sstream>

#include "engine/file_util.h"

namespace engine {

namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// std::stoi stops at the first character that is no digit, so used tells "12" from "12x"; it
// throws on words and on overflow, which counts as a plain failure. out changes only on success.
bool parse_int(const std::string& s, int lo, int hi, int& out) {
    try {
        std::size_t used = 0;
        const int v = std::stoi(s, &used);
        if (used != s.size() || v < lo || v > hi) return false;
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<Schematic> parse_schematic(const std::string& text, std::string* error) {
    Schematic s;
    std::map<char, std::uint16_t> symbols;
    std::istringstream in(text);
    std::string raw;
    int line_no = 0;
    // layer is -1 until the first layer line, and row counts the rows already read of the current
    // one.
    int layer = -1, row = 0;
    std::vector<bool> layer_seen;
    auto fail = [&](const std::string& why) -> std::optional<Schematic> {
        if (error) *error = "line " + std::to_string(line_no) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++line_no;
        // A Windows line end would otherwise count as one more symbol in a row.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (layer >= 0 && row < s.size_z) {
            // A row of symbols; comments are not allowed inside a layer's rows.
            if (static_cast<int>(raw.size()) != s.size_x)
                return fail("a row must have " + std::to_string(s.size_x) + " symbols, this one has " +
                            std::to_string(raw.size()));
            for (int x = 0; x < s.size_x; ++x) {
                auto it = symbols.find(raw[x]);
                if (it == symbols.end()) return fail(std::string("unknown symbol '") + raw[x] + "'");
                // With size 2 3 4, the symbol at x = 1 in row 1 of layer 2 goes to cell (1 * 3 +
                // 2) * 2 + 1 = 11.
                s.cells[(static_cast<std::size_t>(row) * s.size_y + layer) * s.size_x + x] = it->second;
            }
            ++row;
            continue;
        }
        const std::string line = raw.substr(0, raw.find('#'));
        const auto w = words(line);
        if (w.empty()) continue;
        if (w[0] == "size") {
            // Sizes start at 1, so a size_x of 0 means that no size line was read yet.
            if (s.size_x) return fail("a second \"size\"");
            if (w.size() != 4 || !parse_int(w[1], 1, 64, s.size_x) || !parse_int(w[2], 1, 64, s.size_y) ||
                !parse_int(w[3], 1, 64, s.size_z))
                return fail("\"size\" takes three whole numbers from 1 to 64");
            // The fill does not survive a successful parse: the checks at the end require every
            // layer, and a layer cannot be left before its rows are full.
            s.cells.assign(static_cast<std::size_t>(s.size_x) * s.size_y * s.size_z, 0xFFFF);
            layer_seen.assign(s.size_y, false);
        } else if (w[0] == "key") {
            if (w.size() < 3 || w[1].size() != 1) return fail("\"key\" takes a symbol of one character and a node");
            if (symbols.count(w[1][0])) return fail("symbol '" + w[1] + "' is defined twice");
            Schematic::Key key;
            if (w[2] != "-") key.node = w[2];
            for (std::size_t i = 3; i < w.size(); ++i) {
                int v = 0;
                if (w[i] == "force") key.force = true;
                else if (w[i].rfind("param2=", 0) == 0 && parse_int(w[i].substr(7), 0, 255, v))
                    key.param2 = static_cast<std::uint8_t>(v);
                else if (parse_int(w[i], 0, 255, v))
                    key.chance = static_cast<std::uint8_t>(v);
                else
                    return fail("unknown key flag \"" + w[i] + "\"");
            }
            // A symbol is a single char, so the keys cannot outgrow the 16-bit index.
            symbols[w[1][0]] = static_cast<std::uint16_t>(s.keys.size());
            s.keys.push_back(key);
        } else if (w[0] == "layer") {
            if (!s.size_x) return fail("\"layer\" before \"size\"");
            if (w.size() != 2 || !parse_int(w[1], 0, s.size_y - 1, layer))
                return fail("\"layer\" takes a height from 0 to " + std::to_string(s.size_y - 1));
            if (layer_seen[layer]) return fail("layer " + w[1] + " is given twice");
            layer_seen[layer] = true;
            row = 0;
        } else {
            return fail("unknown line \"" + w[0] + "\"");
        }
    }
    // Mistakes found at the end are reported on the line after the last.
    ++line_no;
    if (!s.size_x) return fail("no \"size\" line");
    if (layer >= 0 && row < s.size_z) return fail("layer " + std::to_string(layer) + " has too few rows");
    for (int y = 0; y < s.size_y; ++y)
        if (!layer_seen[y]) return fail("layer " + std::to_string(y) + " is missing");
    return s;
}

std::optional<Schematic> load_schematic(const std::filesystem::path& file, std::string* error) {
    auto text = read_file(file);
    if (!text) {
        if (error) *error = "schematic file " + file.string() + " cannot be read";
        return std::nullopt;
    }
    std::string why;
    auto s = parse_schematic(*text, &why);
    if (!s && error) *error = "schematic file " + file.string() + ", " + why;
    return s;
}

}  // namespace engine
