// Dig parameters from tool capabilities and node groups.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/dig_params.h"

namespace tolvane {
using engine::compute_dig_params;
using engine::compute_hit_damage;
using engine::tool_capabilities_of;
namespace {

// The map goes from a group's rating to the seconds a dig takes before any level bonus. A rating
// without an entry cannot be dug through this group.
GroupCap cap(std::map<int, double> times, int uses, int maxlevel) { return GroupCap{std::move(times), uses, maxlevel}; }

// With uses at 0 the hand never wears: its rows in the table below all expect a wear of 0.
ToolCapabilities hand() {
    ToolCapabilities c;
    c.full_punch_interval = 0.9;
    c.groupcaps = {{"fleshy", cap({{2, 0.75}, {3, 0.6}}, 0, 1)},
                   {"crumbly", cap({{2, 3.0}, {3, 0.7}}, 0, 1)},
                   {"snappy", cap({{3, 0.4}}, 0, 1)},
                   {"oddly_breakable_by_hand", cap({{1, 7.0}, {2, 4.0}, {3, 1.4}}, 0, 3)}};
    return c;
}
ToolCapabilities tool(const std::string& group, std::map<int, double> times, int uses, int maxlevel) {
    ToolCapabilities c;
    c.groupcaps[group] = cap(std::move(times), uses, maxlevel);
    return c;
}
// Wood has no time for rating 1, so a node with cracky 1 is out of its reach whatever the level.
// Steel has slower base times than stone but a higher maxlevel, which lets it dig level 2 nodes
// and earns it a larger bonus on plain ones.
const ToolCapabilities kPickWood = tool("cracky", {{2, 2.0}, {3, 1.2}}, 10, 1);
const ToolCapabilities kPickStone = tool("cracky", {{1, 3.0}, {2, 1.2}, {3, 0.8}}, 20, 1);
const ToolCapabilities kPickSteel = tool("cracky", {{1, 4.0}, {2, 1.6}, {3, 1.0}}, 30, 2);
// A maxlevel of 0 leaves no bonus on plain nodes, so the full 0.9 seconds and 20 uses apply, and a
// node of level 1 is refused.
const ToolCapabilities kSwordWoodChop = tool("choppy", {{3, 0.9}}, 20, 0);
ToolCapabilities pick_mese() {
    ToolCapabilities c;
    for (const char* g : {"cracky", "crumbly", "snappy"}) c.groupcaps[g] = cap({{1, 2.0}, {2, 1.0}, {3, 0.5}}, 20, 3);
    return c;
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// Time and wear are not looked at when diggable is false.
struct DigCase {
    const char* name;
    Groups node;
    ToolCapabilities caps;
    bool diggable;
    double time;
    int wear;
};

class DigParamsTest : public ::testing::TestWithParam<DigCase> {};

TEST_P(DigParamsTest, ComputesDiggableTimeAndWear) {
    const DigCase& c = GetParam();
    const DigParams p = compute_dig_params(c.node, c.caps);
    EXPECT_EQ(p.diggable, c.diggable);
    if (!c.diggable) return;
    EXPECT_NEAR(p.time, c.time, 1e-9);
    EXPECT_EQ(p.wear, c.wear);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DigParamsTest,
    ::testing::Values(
        DigCase{"HandDigsDirt", {{"crumbly", 3}}, hand(), true, 0.35, 0},
        DigCase{"HandCannotDigStone", {{"cracky", 3}}, hand(), false, 0, 0},
        DigCase{"HandDigsPlanksFaster", {{"oddly_breakable_by_hand", 2}, {"choppy", 2}}, hand(), true, 1.0, 0},
        DigCase{"NoMatchingGroup", {{"cracky", 3}}, tool("crumbly", {{3, 1.0}}, 10, 1), false, 0, 0},
        DigCase{"NoGroupsAtAll", {}, hand(), false, 0, 0},
        DigCase{"WoodPickLacksLevelOneTime", {{"cracky", 1}}, kPickWood, false, 0, 0},
        DigCase{"StonePickDigsMeseOre", {{"cracky", 1}}, kPickStone, true, 1.5, 65535 / 60},
        DigCase{"StonePickTooWeakForObsidian", {{"cracky", 1}, {"level", 2}}, kPickStone, false, 0, 0},
        DigCase{"SteelPickAtItsMaxlevel", {{"cracky", 1}, {"level", 2}}, kPickSteel, true, 4.0, 65535 / 30},
        DigCase{"SteelPickOnPlainStone", {{"cracky", 3}}, kPickSteel, true, 1.0 / 3, 65535 / 270},
        DigCase{"MesePickOnDiamondBlock", {{"cracky", 1}, {"level", 3}}, pick_mese(), true, 2.0, 65535 / 20},
        DigCase{"FastestOfSeveralGroups", {{"cracky", 3}, {"crumbly", 1}}, pick_mese(), true, 0.125, 65535 / 540},
        DigCase{"SwordChopsCactus", {{"choppy", 3}}, kSwordWoodChop, true, 0.9, 65535 / 20},
        DigCase{"SwordCannotChopLevelledWood", {{"choppy", 3}, {"level", 1}}, kSwordWoodChop, false, 0, 0},
        DigCase{"DigImmediateThreeIsInstant", {{"dig_immediate", 3}}, ToolCapabilities{}, true, 0.0, 0},
        DigCase{"DigImmediateTwoIsHalfSecond", {{"dig_immediate", 2}}, ToolCapabilities{}, true, 0.5, 0},
        DigCase{"DigImmediateLosesToFasterTool", {{"dig_immediate", 2}, {"oddly_breakable_by_hand", 3}}, hand(),
                true, 0.35, 0},
        DigCase{"DigImmediateOneIsNothingSpecial", {{"dig_immediate", 1}}, hand(), false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Over many random capabilities: a higher node level is never faster nor
// diggable where a lower one is not, and more uses never wear more.
TEST(DigParamsTest, HigherLevelNeverFasterAndMoreUsesNeverMoreWear) {
    // The fixed seed makes a failing trial come back on the next run with the same standard
    // library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> level(0, 3), uses(0, 200), rating(1, 3), present(0, 1);
    std::uniform_real_distribution<double> secs(0.05, 8.0);
    for (int trial = 0; trial < 500; ++trial) {
        ToolCapabilities c;
        for (const char* g : {"cracky", "crumbly"}) {
            GroupCap gc;
            for (int l = 1; l <= 3; ++l)
                if (present(rng)) gc.times[l] = secs(rng);
            gc.uses = uses(rng);
            gc.maxlevel = level(rng);
            c.groupcaps[g] = gc;
        }
        Groups node{{"cracky", rating(rng)}, {"crumbly", rating(rng)}};
        DigParams prev;
        // Level 4 is one above the highest maxlevel drawn, so each tool is also tried past its
        // limit.
        for (int n = 0; n <= 4; ++n) {
            node["level"] = n;
            const DigParams p = compute_dig_params(node, c);
            // Nothing is asked when this level cannot be dug, since losing the ability as the
            // level rises is allowed. The check on n keeps the empty prev of the first round from
            // being compared.
            if (n > 0 && p.diggable) {
                ASSERT_TRUE(prev.diggable) << "level " << n;
                ASSERT_GE(p.time, prev.time) << "level " << n;
            }
            prev = p;
            ToolCapabilities more = c;
            // Zero uses must stay zero: it stands for no wear, so raising it to 1 would add wear
            // instead of lowering it. Other tools gain 1 to 50 uses.
            for (auto& [g, gc] : more.groupcaps) gc.uses = gc.uses > 0 ? gc.uses + 1 + trial % 50 : 0;
            const DigParams q = compute_dig_params(node, more);
            ASSERT_EQ(q.diggable, p.diggable);
            if (p.diggable && q.time == p.time) {
                ASSERT_LE(q.wear, p.wear);
            }
        }
    }
}

TEST(HitDamageTest, ZeroIntervalMeansEveryPunchIsFull) {
    ToolCapabilities c;
    c.full_punch_interval = 0;
    c.damage_groups = {{"fleshy", 3}, {"snappy", 2}};
    // Each damage group is scaled by the target's rating in percent: 3 * 100 / 100 + 2 * 50 / 100
    // = 4. No time has passed since the last punch, yet nothing is taken off.
    EXPECT_EQ(compute_hit_damage({{"fleshy", 100}, {"snappy", 50}}, c, 0.0), 4);
    // A time that is not a number must not spread into the damage when the interval is zero.
    EXPECT_EQ(compute_hit_damage({{"fleshy", 100}}, c, std::nan("")), 3);
}

}  // namespace
}  // namespace tolvane
