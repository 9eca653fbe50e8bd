/*
 * Builds the text of a form that lists one player's counters, shortening large numbers with SI
 * prefixes. stat_formspec walks a fixed table of counters, asks the host for each value and passes
 * it through number_to_si into a label element. Nothing is cached, so a form shows what the host
 * holds at the moment of the call.
 */
#include "builtin/game/stat.h"

#include <cmath>
#include <cstdio>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

struct Stat {
    const char* key;
    const char* label;
};

const Stat stats[] = {
    {"chat", "Messages"}, {"craft", "Crafted"}, {"damage", "Damage"}, {"die", "Deaths"},
    {"dig", "Digged"},    {"drop", "Dropped"},  {"join", "Join"},     {"move", "Traveled"},
    {"place", "Placed"},  {"punch", "Punches"}, {"use", "Uses"},
};

struct Prefix {
    double multiplier;
    const char* letter;
};

// Ordered from largest to smallest, because number_to_si takes the first multiplier that is not
// above the value's magnitude.
const Prefix prefixes[] = {{1e24, "Y"}, {1e21, "Z"}, {1e18, "E"}, {1e15, "P"},
                           {1e12, "T"}, {1e9, "G"},  {1e6, "M"},  {1e3, "k"}};

std::string label(double x, double y, const std::string& text) {
    char pos[64];
    std::snprintf(pos, sizeof pos, "label[%g,%g;", x, y);
    return pos + text + "]";
}

}  // namespace

std::string number_to_si(double value, int precision) {
    if (precision < 0) precision = 0;
    // At 20 digits even the largest finite double divided by 1e24, about 285 digits before the
    // point, fits the 512-byte buffer.
    if (precision > 20) precision = 20;
    for (const Prefix& p : prefixes) {
        if (p.multiplier <= std::fabs(value)) {
            char buf[512];
            std::snprintf(buf, sizeof buf, "%.*f %s", precision, value / p.multiplier, p.letter);
            return buf;
        }
    }
    // Magnitudes below 1000 and NaN get here: 12.1 gives "13", while -0.5 rounds to negative zero,
    // which the next test turns into "0".
    const double up = std::ceil(value);
    if (up == 0 || std::isnan(up)) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", up);
    return buf;
}

std::string StatModule::stat_formspec(const std::string& name) const {
    Host& host = core_.host();
    const bool single = host.is_singleplayer();
    std::string form = single ? "size[6,5.6]" : "size[8,5.6]";
    form += label(0, 0, "Stat");
    if (single) {
        form += label(3, 0, "Value");
        form += label(0, 0.4, std::string(45, '_'));
    } else {
        form += label(3, 0, "Player");
        form += label(5.5, 0, "Total");
        form += label(0, 0.4, std::string(60, '_'));
    }
    double y = 0.8;
    for (const Stat& s : stats) {
        const double mine = host.stat_get(std::string("player|") + s.key + "|" + name);
        form += label(0, y, s.label);
        form += label(3, y, number_to_si(mine, 3));
        // Server totals are read only when there can be other players; 12345678 with four digits
        // shows as "12.3457 M".
        if (!single) form += label(5.5, y, number_to_si(host.stat_get(std::string("total|") + s.key), 4));
        y += 0.4;
    }
    return form;
}

}  // namespace tolvane
