// The HUD's settings: their defaults and the file "hud.conf" that replaces
// them. Its syntax is described in docs/hud.md.
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "games/tolvane_game/mods/hud/hud.h"

namespace tolvane {

// Builds the starting settings and then lays the text of a settings file over them. Each line is
// stripped of comments and split into name and value; the name is looked up in a table whose entry
// tells how to read the value and which member receives it. Problems travel back as text, empty
// meaning success, and reach the caller with the line number. A member is written only after its
// whole value has been read and checked, so a bad line leaves the earlier value in place, and of
// two good lines for one name the later wins.
HudSettings HudSettings::defaults(bool scalable_builtin, bool enable_hunger, bool show_armor) {
    HudSettings s;
    if (scalable_builtin) {
        s.size = HudVec2{24, 24};
        s.health_pos = s.hunger_pos = s.air_pos = s.armor_pos = HudVec2{0.5, 1};
        s.health_offset = {-262, -87};
        s.hunger_offset = {15, -87};
        s.air_offset = {15, -110};
        s.armor_offset = {-262, -110};
    }
    s.enable_hunger = enable_hunger;
    s.show_armor = show_armor;
    return s;
}

namespace {

// Text of nothing but white space lets `a` reach `b` and gives an empty string. The casts are
// needed because isspace is undefined for negative char values.
std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

std::optional<double> read_number(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    double v = 0;
    const char* first = t.data();
    // from_chars does not accept a leading plus sign, so it is stepped over.
    if (*first == '+') ++first;
    auto [end, ec] = std::from_chars(first, t.data() + t.size(), v);
    // The number must use up the whole text, so "3px" is refused. from_chars also reads "inf" and
    // "nan", which the last test turns away.
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The words are matched in lower case only; "True" is refused.
std::optional<bool> read_flag(const std::string& text) {
    const std::string t = trim(text);
    if (t == "true" || t == "1" || t == "yes") return true;
    if (t == "false" || t == "0" || t == "no") return false;
    return std::nullopt;
}

// "x, y", "(x, y)" or "{x = 1, y = 2}"; the braces form may name the parts
// in either order.
std::optional<HudVec2> read_pair(const std::string& text, std::string& problem) {
    std::string t = trim(text);
    const bool braces = t.size() >= 2 && t.front() == '{' && t.back() == '}';
    // Only a matching pair of brackets is removed. With "(1, 2" the bracket stays in the first
    // part, which then fails as a number.
    if (braces || (t.size() >= 2 && t.front() == '(' && t.back() == ')')) t = t.substr(1, t.size() - 2);
    std::vector<std::string> parts;
    std::stringstream in(t);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(trim(part));
    if (!parts.empty() && parts.back().empty()) parts.pop_back();   // "{x = 1, y = 2,}"
    std::optional<double> x, y;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string value = parts[i];
        // A part without a name goes by its place: the first is x, the second y, and a third has
        // no slot.
        std::optional<double>* slot = i == 0 ? &x : i == 1 ? &y : nullptr;
        if (const auto eq = value.find('='); eq != std::string::npos) {
            const std::string key = trim(value.substr(0, eq));
            value = value.substr(eq + 1);
            // A name overrides the place, so "y = 2, x = 1" gives x 1 and y 2. A repeated name
            // overwrites: "x = 1, x = 2" ends with y missing.
            slot = key == "x" ? &x : key == "y" ? &y : nullptr;
            if (!slot) {
                problem = "unknown part \"" + key + "\" (x and y are known)";
                return std::nullopt;
            }
        }
        if (!slot) {
            problem = "more than two numbers";
            return std::nullopt;
        }
        *slot = read_number(value);
        if (!*slot) {
            problem = "\"" + trim(value) + "\" is not a number";
            return std::nullopt;
        }
    }
    // Reached with too few parts: "5" fills only x and reports y, while empty text reports x.
    if (!x || !y) {
        problem = std::string("the ") + (x ? "y" : "x") + " is missing";
        return std::nullopt;
    }
    return HudVec2{*x, *y};
}

// One row of the settings table. `kind` picks the reader, and the one member pointer that goes
// with it must be set, since apply() follows it without a test. HUD_SIZE has none because its
// member is an optional and is written by name.
struct Field {
    const char* name;
    enum Kind { pair, size, number, positive, flag } kind;
    HudVec2 HudSettings::*vec = nullptr;
    double HudSettings::*num = nullptr;
    bool HudSettings::*bit = nullptr;
};

// A new setting needs a row here, with the pointer in the position that suits its kind: vec, then
// num, then bit.
const std::vector<Field>& fields() {
    static const std::vector<Field> list = {
        {"HUD_SIZE", Field::size},
        {"HUD_HEALTH_POS", Field::pair, &HudSettings::health_pos},
        {"HUD_HEALTH_OFFSET", Field::pair, &HudSettings::health_offset},
        {"HUD_HUNGER_POS", Field::pair, &HudSettings::hunger_pos},
        {"HUD_HUNGER_OFFSET", Field::pair, &HudSettings::hunger_offset},
        {"HUD_AIR_POS", Field::pair, &HudSettings::air_pos},
        {"HUD_AIR_OFFSET", Field::pair, &HudSettings::air_offset},
        {"HUD_ARMOR_POS", Field::pair, &HudSettings::armor_pos},
        {"HUD_ARMOR_OFFSET", Field::pair, &HudSettings::armor_offset},
        {"HUD_TICK", Field::positive, nullptr, &HudSettings::tick},
        {"HUD_HUNGER_TICK", Field::positive, nullptr, &HudSettings::hunger_tick},
        {"HUD_HUNGER_EXHAUST_DIG", Field::number, nullptr, &HudSettings::exhaust_dig},
        {"HUD_HUNGER_EXHAUST_PLACE", Field::number, nullptr, &HudSettings::exhaust_place},
        {"HUD_HUNGER_EXHAUST_MOVE", Field::number, nullptr, &HudSettings::exhaust_move},
        {"HUD_HUNGER_EXHAUST_LVL", Field::number, nullptr, &HudSettings::exhaust_lvl},
        {"HUD_ENABLE_HUNGER", Field::flag, nullptr, nullptr, &HudSettings::enable_hunger},
        {"HUD_SHOW_ARMOR", Field::flag, nullptr, nullptr, &HudSettings::show_armor},
    };
    return list;
}

// One assignment; "" when it applied, else what is wrong with it.
std::string apply(const std::string& name, const std::string& value, HudSettings& s) {
    for (const Field& f : fields()) {
        if (name != f.name) continue;
        std::string problem;
        switch (f.kind) {
        case Field::size: {
            // The size alone can be unset: "none" or "nil" goes back to the client's default.
            const std::string t = trim(value);
            if (t == "none" || t == "nil") {
                s.size.reset();
                return {};
            }
            auto v = read_pair(value, problem);
            if (!v) return name + ": " + problem;
            // Both parts must be above 0, so "24, 0" is refused and the former size stays.
            if (v->x <= 0 || v->y <= 0) return name + ": the size must be above 0";
            s.size = *v;
            return {};
        }
        case Field::pair: {
            auto v = read_pair(value, problem);
            if (!v) return name + ": " + problem;
            s.*f.vec = *v;
            return {};
        }
        case Field::number:
        case Field::positive: {
            auto v = read_number(value);
            if (!v) return name + ": \"" + trim(value) + "\" is not a number";
            // Both tick lengths are of this kind, so neither can become 0 or negative. The
            // exhaustion amounts are plain numbers and may be.
            if (f.kind == Field::positive && *v <= 0) return name + ": the number must be above 0";
            s.*f.num = *v;
            return {};
        }
        case Field::flag: {
            auto v = read_flag(value);
            if (!v) return name + ": \"" + trim(value) + "\" is not true or false";
            s.*f.bit = *v;
            return {};
        }
        }
    }
    return "unknown setting \"" + name + "\"";
}

}  // namespace

// Changes `settings` in place and goes on after a bad line, calling `report` during the read, once
// for each line that fails.
void read_hud_conf(const std::string& text, HudSettings& settings,
                   const std::function<void(int line, const std::string& problem)>& report) {
    std::stringstream in(text);
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        std::string line = raw;
        // Comments run to the end of the line: "#" or "--".
        for (const char* mark : {"#", "--"})
            if (auto at = line.find(mark); at != std::string::npos) line.erase(at);
        line = trim(line);
        if (line.empty()) continue;
        // Only the first "=" splits the line, so in "HUD_AIR_POS = {x = 0.5, y = 0.9}" the inner
        // ones stay in the value for read_pair.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            report(number, "expected NAME = value");
            continue;
        }
        std::string name = trim(line.substr(0, eq));
        // Older files assign through the package table: "hud.HUD_TICK = 0.2".
        if (name.rfind("hud.", 0) == 0) name.erase(0, 4);
        std::string value = trim(line.substr(eq + 1));
        // A single closing semicolon is dropped: "HUD_TICK = 0.2;" gives 0.2.
        if (!value.empty() && value.back() == ';') value = trim(value.substr(0, value.size() - 1));
        const std::string problem = apply(name, value, settings);
        if (!problem.empty()) report(number, problem);
    }
}

}  // namespace tolvane
