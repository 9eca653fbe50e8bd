// "hud.conf": the forms of assignment it reads, and the lines it reports and
// skips while the rest still applies.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "games/tolvane_game/mods/hud/hud.h"

using tolvane::HudSettings;
using tolvane::HudVec2;

namespace {

// The result of reading one text: the settings start from the plain layout's defaults, so a line
// that is refused leaves its default visible.
struct Read {
    HudSettings settings = HudSettings::defaults(false, true, false);
    std::vector<std::string> reports;
};

Read read(const std::string& text) {
    Read r;
    // The settings are changed in place while problems come through this callback. Joining line
    // and problem into one text lets a test compare all reports in one go.
    tolvane::read_hud_conf(text, r.settings, [&](int line, const std::string& problem) {
        r.reports.push_back(std::to_string(line) + ": " + problem);
    });
    return r;
}

}  // namespace

TEST(HudConfTest, EachFormOfValueIsReadIntoItsSetting) {
    struct Case {
        std::string line;
        // Each case brings its own check, since each line lands in a different field and the
        // fields have different types.
        std::function<bool(const HudSettings&)> holds;
    };
    // Besides the plain form, the cases cover a missing space around the equals sign, a closing
    // semicolon, a "hud." prefix, a plus sign and a comment after the value. A pair may be bare,
    // in parentheses or in braces; in braces the names decide, so y may come first and a last
    // comma is allowed.
    const std::vector<Case> cases = {
        {"HUD_TICK = 0.25", [](const HudSettings& s) { return s.tick == 0.25; }},
        {"HUD_HUNGER_TICK=600;", [](const HudSettings& s) { return s.hunger_tick == 600; }},
        {"hud.HUD_HUNGER_EXHAUST_LVL = 80", [](const HudSettings& s) { return s.exhaust_lvl == 80; }},
        {"HUD_HUNGER_EXHAUST_MOVE = +0.5  # walking tires more", [](const HudSettings& s) { return s.exhaust_move == 0.5; }},
        {"HUD_ENABLE_HUNGER = false", [](const HudSettings& s) { return !s.enable_hunger; }},
        {"HUD_SHOW_ARMOR = yes", [](const HudSettings& s) { return s.show_armor; }},
        {"HUD_HEALTH_OFFSET = -200, 5", [](const HudSettings& s) { return s.health_offset == HudVec2{-200, 5}; }},
        {"HUD_AIR_OFFSET = (1, -2)", [](const HudSettings& s) { return s.air_offset == HudVec2{1, -2}; }},
        {"HUD_ARMOR_POS = {y = 1, x = 0.25,}", [](const HudSettings& s) { return s.armor_pos == HudVec2{0.25, 1}; }},
        {"HUD_SIZE = {x = 24, y = 32}", [](const HudSettings& s) { return s.size == HudVec2{24, 32}; }},
        {"HUD_SIZE = none", [](const HudSettings& s) { return !s.size; }},
        {"-- a comment line", [](const HudSettings& s) { return s.tick == 0.1; }},
    };
    for (const Case& c : cases) {
        // Each line is read alone into fresh defaults, so no case can pass because of a line
        // before it.
        const Read r = read(c.line + "\n");
        EXPECT_TRUE(r.reports.empty()) << c.line << ": " << (r.reports.empty() ? "" : r.reports[0]);
        EXPECT_TRUE(c.holds(r.settings)) << c.line;
    }
}

TEST(HudConfTest, LinesItCannotUseAreReportedWithTheirNumberAndTheDefaultStays) {
    // The empty second line is counted but not reported, which is why the reports go from 1 to 3.
    // A pair with one bad half is dropped as a whole: for "0, 24" the 24 is not kept either. The
    // last line is good and comes after all the bad ones on purpose.
    const Read r = read(
        "HUD_TICK = soon\n"
        "\n"
        "HUD_HEALTH_POS = {x = 0.3}\n"
        "HUD_HUNGER_OFFSET = 1, 2, 3\n"
        "HUD_WIBBLE = 3\n"
        "HUD_SIZE = 0, 24\n"
        "just words\n"
        "HUD_ENABLE_HUNGER = maybe\n"
        "HUD_HUNGER_TICK = 0\n"
        "HUD_AIR_POS = {x = 0.5, z = 1}\n"
        "HUD_HEALTH_OFFSET = a, 2\n"
        "HUD_HUNGER_EXHAUST_DIG = 5\n");
    const std::vector<std::string> expected = {
        "1: HUD_TICK: \"soon\" is not a number",
        "3: HUD_HEALTH_POS: the y is missing",
        "4: HUD_HUNGER_OFFSET: more than two numbers",
        "5: unknown setting \"HUD_WIBBLE\"",
        "6: HUD_SIZE: the size must be above 0",
        "7: expected NAME = value",
        "8: HUD_ENABLE_HUNGER: \"maybe\" is not true or false",
        "9: HUD_HUNGER_TICK: the number must be above 0",
        "10: HUD_AIR_POS: unknown part \"z\" (x and y are known)",
        "11: HUD_HEALTH_OFFSET: \"a\" is not a number",
    };
    // Comparing the full lists also checks the order and that neither the empty line nor the good
    // one is reported.
    EXPECT_EQ(r.reports, expected);
    // Has to use the same arguments as `Read`, or the comparisons below would be against another
    // layout.
    const HudSettings d = HudSettings::defaults(false, true, false);
    EXPECT_EQ(r.settings.tick, d.tick);
    EXPECT_EQ(r.settings.health_pos, d.health_pos);
    EXPECT_EQ(r.settings.hunger_offset, d.hunger_offset);
    EXPECT_EQ(r.settings.size, d.size);
    // "maybe" must not count as false: the setting stays at its default, which is on.
    EXPECT_TRUE(r.settings.enable_hunger);
    EXPECT_EQ(r.settings.hunger_tick, d.hunger_tick);
    EXPECT_EQ(r.settings.exhaust_dig, 5) << "the good line after the bad ones still applies";
}

// The first argument of `defaults` picks the layout. Positions are shares of the screen, so a y of
// 1 is the bottom edge, against 0.9 in the plain layout; the negative y offsets then lift the bars
// back up from there.
TEST(HudConfTest, TheScalableBuiltInLayoutMovesTheBarsToTheBottomEdge) {
    const HudSettings plain = HudSettings::defaults(false, true, false);
    const HudSettings scalable = HudSettings::defaults(true, true, false);
    EXPECT_FALSE(plain.size);
    EXPECT_EQ(scalable.size, (HudVec2{24, 24}));
    EXPECT_EQ(scalable.health_pos, (HudVec2{0.5, 1}));
    EXPECT_EQ(scalable.health_offset, (HudVec2{-262, -87}));
    EXPECT_EQ(scalable.hunger_offset, (HudVec2{15, -87}));
    // The upper row is 110 - 87 = 23 higher than the hunger and health bars, with the same x as
    // the bar below it.
    EXPECT_EQ(scalable.air_offset, (HudVec2{15, -110}));
    EXPECT_EQ(scalable.armor_offset, (HudVec2{-262, -110}));
    // The layout touches only how things look; the pace of the loop is the same in both.
    EXPECT_EQ(scalable.tick, plain.tick);
}
