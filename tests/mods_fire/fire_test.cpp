// Fire: the flames, the modifiers that spread, burn, kill and put out fire,
// and the looping sounds kept per 6 x 6 x 6 area.
#include <algorithm>

#include "tests/mods_fire/fire_world.h"

namespace fire_test {
namespace {

using tolvane::FireApi;

// Builds one world for each value of the setting and checks that every rule is there when it
// should be and absent when it should not.
TEST(FireRulesTest, TheModifiersAreRegisteredByTheNumbersAndBySetting) {
    struct Rule {
        std::string first;
        bool with_neighbors;
        std::vector<std::string> nodenames, neighbors;
        double interval;
        int chance;
        bool when_enabled, when_disabled;
    };
    // The die-out and burn rows have the same nodes and no neighbours, so only interval and chance
    // tell them apart. Extinguishing is the one rule expected under both settings.
    const std::vector<Rule> rules = {
        {"fire:basic_flame", true, {"fire:basic_flame", "fire:permanent_flame"}, {"group:puts_out_fire"}, 3, 2,
         true, true},   // extinguish
        {"fire:basic_flame", false, {"fire:basic_flame"}, {}, 7, 2, false, true},        // die out
        {"group:flammable", true, {"group:flammable"}, {"group:igniter"}, 7, 16, true, false},   // ignite
        {"fire:basic_flame", false, {"fire:basic_flame"}, {}, 5, 16, true, false},       // burn
    };
    for (const bool disabled : {false, true}) {
        test::WorldFixture w{options({{"disable_fire", disabled ? "true" : "false"}})};
        for (const Rule& r : rules) {
            const bool present = disabled ? r.when_disabled : r.when_enabled;
            // Stays null when nothing matches, so one comparison with `present` catches a missing
            // rule as well as an unwanted one. The pointer refers into this world's list and must
            // not outlive the loop turn.
            const AbmDef* a = nullptr;
            for (const AbmDef& d : w.core().registered_abms)
                if (d.nodenames == r.nodenames && d.neighbors == r.neighbors && d.interval == r.interval &&
                    d.chance == r.chance)
                    a = &d;
            EXPECT_EQ(a != nullptr, present) << r.first << " interval " << r.interval << " disabled " << disabled;
            if (a) {
                EXPECT_FALSE(a->catch_up);
            }
        }
    }
}

TEST(FireRulesTest, FlamesAreLightDamagingAndYieldNothing) {
    test::WorldFixture w{options()};
    for (const char* name : {"fire:basic_flame", "fire:permanent_flame"}) {
        const tolvane::ItemDef* d = w.core().registered_items.find(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->light_source, 14);
        EXPECT_EQ(d->damage_per_second, 4);
        EXPECT_FALSE(d->walkable);
        EXPECT_TRUE(d->buildable_to);
        EXPECT_EQ(d->groups.at("igniter"), 2);
        // A fatal check, since the next line reads through the optional.
        ASSERT_TRUE(d->drop.has_value());
        EXPECT_EQ(d->drop->item, std::optional<std::string>(""));
    }
}

class FireSpreadTest : public ::testing::Test {
protected:
    // Finds a registered rule by its first node name, by whether it has neighbours, and by its
    // interval. When none fits it records a failure and returns the first rule, so the caller
    // still gets a valid reference and the test fails without stopping here.
    const AbmDef& rule(const std::string& first, bool neighbors, double interval) {
        for (const AbmDef& a : w.core().registered_abms)
            if (a.nodenames[0] == first && a.neighbors.empty() != neighbors && a.interval == interval) return a;
        ADD_FAILURE() << "no rule " << first;
        return w.core().registered_abms.front();
    }
    // Tests hand these rules to act(), which calls the action directly. Interval, chance and
    // neighbour list are then not consulted, so each call is one certain run.
    const AbmDef& ignite() { return rule("group:flammable", true, 7); }
    const AbmDef& burn() { return rule("fire:basic_flame", false, 5); }
    const AbmDef& extinguish() { return rule("fire:basic_flame", true, 3); }
    FireApi& fire() { return *w.core().api<FireApi>(); }

    test::WorldFixture w{options()};
};

TEST_F(FireSpreadTest, AFlammableNodeBesideAnIgniterSetsAFlameInTheFirstFreeCell) {
    // Stone fills the 27 cells first, so that after the wood, the lava and the single air cell are
    // set, the flame has just one place to go.
    w.fill({-1, -1, -1}, {1, 1, 1}, "default:stone");
    w.set_node({0, 0, 0}, "default:wood");
    w.set_node({1, 0, 0}, "default:lava_source");
    w.set_node({0, 1, 1}, "air");   // the one free cell, a diagonal
    act(w, ignite(), {0, 0, 0});
    EXPECT_EQ(w.node({0, 1, 1}).name, "fire:basic_flame");
    EXPECT_EQ(w.node({0, 0, 0}).name, "default:wood");
}

TEST_F(FireSpreadTest, NothingCatchesFireBesideWaterOrSnowEvenNextToLava) {
    for (const char* damper : {"default:water_source", "default:snow", "default:snowblock", "default:ice"}) {
        // Clears the previous damper and lava so each damper is judged alone, and leaves plenty of
        // air so that a missing flame is not due to lack of room.
        w.fill({-2, -2, -2}, {2, 2, 2}, "air");
        w.set_node({0, 0, 0}, "default:wood");
        w.set_node({1, 0, 0}, "default:lava_source");
        w.set_node({-1, 0, 0}, damper);
        act(w, ignite(), {0, 0, 0});
        EXPECT_EQ(count_nodes(w, {-2, -2, -2}, {2, 2, 2}, "fire:basic_flame"), 0) << damper;
    }
}

TEST_F(FireSpreadTest, WaterAndSnowPutFlamesOutWithASound) {
    for (const char* damper : {"default:water_source", "default:snow"}) {
        for (const char* flame : {"fire:basic_flame", "fire:permanent_flame"}) {
            w.set_node({0, 0, 0}, flame);
            w.set_node({0, -1, 0}, damper);
            act(w, extinguish(), {0, 0, 0});
            EXPECT_EQ(w.node({0, 0, 0}).name, "air") << flame << " by " << damper;
        }
    }
}

TEST_F(FireSpreadTest, FireNeverSpreadsIntoAnUnloadedBlock) {
    // Wood at the edge of its block, walled in but for the cells in the next
    // block, which is not loaded.
    w.fill({13, 4, 4}, {15, 6, 6}, "default:stone");
    w.set_node({15, 5, 5}, "default:wood");
    w.set_node({14, 5, 5}, "default:lava_source");
    w.unload({16, 5, 5});
    for (int i = 0; i < 4; ++i) act(w, ignite(), {15, 5, 5});
    // The block is loaded again before counting, so a flame that had been put there would be
    // found.
    w.load({16, 5, 5});
    EXPECT_EQ(count_nodes(w, {12, 2, 2}, {18, 8, 8}, "fire:basic_flame"), 0);
}

TEST_F(FireSpreadTest, AProtectedNodeNeverBurnsAndNoFlameStartsOnProtectedGround) {
    const Pos guarded{1, 0, 0};
    // Both positions are turned into node positions before comparing, so a fractional position
    // inside the guarded node also counts as protected. The player name is ignored.
    w.core().is_protected = [guarded](Pos p, const std::string&) { return tolvane::NodePos(p) == tolvane::NodePos(guarded); };
    w.set_node(guarded, "default:wood");
    w.set_node({0, 0, 0}, "fire:basic_flame");
    // An unprotected node is eaten in about one run in four, so surviving 200 runs by luck is
    // practically impossible.
    for (int i = 0; i < 200; ++i) act(w, burn(), {0, 0, 0});
    EXPECT_EQ(w.node(guarded).name, "default:wood");
    EXPECT_EQ(w.node({0, 0, 0}).name, "fire:basic_flame");   // fed, not starved

    // Ignite: the only free cell is protected.
    w.fill({-3, -3, -3}, {3, 3, 3}, "default:stone");
    w.set_node({0, 0, 0}, "default:wood");
    w.set_node({0, 1, 0}, "default:lava_source");
    w.set_node(guarded, "air");
    // The guarded cell is now the only air around the wood, so the rule has a target but may not
    // use it.
    act(w, ignite(), {0, 0, 0});
    EXPECT_EQ(w.node(guarded).name, "air");
}

TEST_F(FireSpreadTest, AFlameEatsItsFuelOneInFourRunsAndDiesWithNothingLeftToBurn) {
    int burnt = 0;
    // With a chance of one in four, about 100 burns are expected with a standard deviation near
    // 8.7. The allowed margin of 40 is over four deviations, so chance alone should hardly ever
    // fail the test.
    const int runs = 400;
    for (int i = 0; i < runs; ++i) {
        // Flame and wood are both put back before each run, which keeps the runs independent of
        // one another.
        w.set_node({0, 0, 0}, "fire:basic_flame");
        w.set_node({0, 0, 1}, "default:wood");
        act(w, burn(), {0, 0, 0});
        if (w.node({0, 0, 1}).name == "air") ++burnt;
        // Holds also in the runs that consume the wood: the flame goes only in a run that finds no
        // fuel at all.
        EXPECT_EQ(w.node({0, 0, 0}).name, "fire:basic_flame");
    }
    EXPECT_GT(burnt, runs / 4 - 40);
    EXPECT_LT(burnt, runs / 4 + 40);

    // Alone, it is removed at once and leaves air, nothing dropped.
    w.set_node({0, 0, 1}, "air");
    act(w, burn(), {0, 0, 0});
    EXPECT_EQ(w.node({0, 0, 0}).name, "air");
    EXPECT_TRUE(w.objects_near({0, 0, 0}, 3).empty());
    // A permanent flame is no business of the burn rule.
    EXPECT_EQ(burn().nodenames, (std::vector<std::string>{"fire:basic_flame"}));
}

TEST_F(FireSpreadTest, BurningAwayASupportLetsWhatItHeldFall) {
    w.set_node({0, -1, 0}, "default:stone");
    w.set_node({1, 0, 0}, "default:wood");
    w.set_node({1, 1, 0}, "default:sand");
    w.set_node({0, 0, 0}, "fire:basic_flame");
    // Burning is random, so the rule is repeated until the wood is gone. At one in four, failing
    // 100 times running has odds of about 3 in 10 trillion.
    for (int i = 0; i < 100 && w.node({1, 0, 0}).name == "default:wood"; ++i) act(w, burn(), {0, 0, 0});
    // Fatal, because the sand check below means nothing while its support still stands.
    ASSERT_EQ(w.node({1, 0, 0}).name, "air");
    w.step(20);
    EXPECT_EQ(w.node({1, 1, 0}).name, "air");   // the sand fell
}

// Unlike the tests that use act(), this one lets the world run the rules by itself, so interval,
// chance and the player's presence all count.
TEST(FireWorldTest, AWoodenRoofSetAlightBurnsAwayWhileAPlayerIsNear) {
    test::WorldFixture w{options()};
    w.add_player("watcher", {0, 0, -8});
    w.fill({-4, 3, -4}, {4, 3, 4}, "default:wood");
    w.set_node({0, 4, 0}, "fire:basic_flame");
    int most = 0;
    for (int s = 0; s < 600; ++s) {
        w.step(1, 1.0);
        // The peak is recorded at each step because flames come and go, and the roof may hold none
        // by the end.
        most = std::max(most, count_nodes(w, {-6, 2, -6}, {6, 6, 6}, "fire:basic_flame"));
    }
    EXPECT_GT(most, 1);   // it spread
    // The roof is 9 x 9 = 81 nodes and 81 / 2 is 40 in integers, so at least 42 must have burnt.
    EXPECT_LT(count_nodes(w, {-4, 3, -4}, {4, 3, 4}, "default:wood"), 81 / 2);   // it ate the roof
}

TEST(FireWorldTest, WithFireDisabledFlamesDieOutAndNeverSpread) {
    test::WorldFixture w{options({{"disable_fire", "true"}})};
    w.add_player("watcher", {0, 0, -8});
    w.fill({-2, 3, -2}, {2, 3, 2}, "default:wood");
    for (int x = -2; x <= 2; ++x) w.set_node({double(x), 4, 0}, "fire:basic_flame");
    w.set_node({0, 4, 2}, "fire:permanent_flame");
    // 120 s spans about seventeen intervals of the 7 s die-out rule, time for all five basic
    // flames to go. That rule does not list the permanent flame, which must therefore remain.
    w.step(120, 1.0);
    EXPECT_EQ(count_nodes(w, {-3, 2, -3}, {3, 6, 3}, "fire:basic_flame"), 0);
    EXPECT_EQ(count_nodes(w, {-2, 3, -2}, {2, 3, 2}, "default:wood"), 25);
    EXPECT_EQ(w.node({0, 4, 2}).name, "fire:permanent_flame");
}

class FireSoundTest : public ::testing::Test {
protected:
    void SetUp() override { listener = w.add_player("listener", {3, 0, 3}); }
    FireApi& fire() { return *w.core().api<FireApi>(); }
    // Takes the listener's pending sound events, so each call returns only what came since the
    // last one. Other sounds are dropped by the name prefix, but stop events are kept whatever
    // their name, as tests recognise those by handle.
    std::vector<engine::SoundEvent> heard() {
        std::vector<engine::SoundEvent> out;
        for (auto& e : w.engine().content().take_sounds("listener"))
            if (e.name.rfind("fire_", 0) == 0 || e.kind == engine::SoundEvent::Kind::stop) out.push_back(e);
        return out;
    }
    // Counts the loops the engine is playing, independently of the mod's own `sounds` map.
    // Checking both shows a loop that was forgotten but never stopped.
    std::size_t looping() { return w.engine().content().looped_sound_count(); }

    test::WorldFixture w{options()};
    ObjectRef listener;
};

TEST_F(FireSoundTest, AreasAreSixCubesAlignedToMultiplesOfSix) {
    struct Case {
        Pos p, low;
    };
    // Coordinates round down to a multiple of six, also below zero: -1 gives -6 and -7 gives -12.
    // Rounding towards zero would put -1 in the area that starts at 0. The upper corner is
    // inclusive, hence 5 and not 6.
    for (const Case& c : {Case{{0, 0, 0}, {0, 0, 0}}, Case{{5, 5, 5}, {0, 0, 0}}, Case{{6, -1, 11}, {6, -6, 6}},
                          Case{{-6, -7, 0.4}, {-6, -12, 0}}}) {
        const auto [p0, p1] = fire().get_area_p0p1(c.p);
        EXPECT_EQ(p0, c.low) << tolvane::pos_to_string(c.p);
        EXPECT_EQ(p1, (c.low + Pos{5, 5, 5}));
    }
}

TEST_F(FireSoundTest, NineFlamesRoarOneLessCracklesTheLastGoneIsSilence) {
    std::vector<Pos> flames;
    // A 3 x 3 square with x and z from 0 to 2, wholly inside the area that starts at the origin.
    for (int i = 0; i < 9; ++i) flames.push_back({double(i % 3), 0, double(i / 3)});
    for (const Pos& p : flames) w.set_node(p, "fire:basic_flame");
    w.step();
    auto got = heard();
    ASSERT_EQ(got.size(), 1u);   // nine updates in one step: one sound, never two
    EXPECT_EQ(got[0].name, "fire_large");
    EXPECT_DOUBLE_EQ(got[0].gain, 0.7);
    EXPECT_TRUE(got[0].loop);
    // The middle of an area running from 0 to 5 on each axis, not the position of any flame.
    EXPECT_EQ(*got[0].pos, (Pos{2.5, 2.5, 2.5}));
    const int large = got[0].handle;
    ASSERT_EQ(fire().sounds.size(), 1u);
    EXPECT_EQ(fire().sounds.begin()->second.name, "fire_large");

    // Eight flames are left, which crosses the threshold: the large loop must stop before the
    // small one starts, so the two never overlap.
    w.host().remove_node(flames.back());
    w.step();
    got = heard();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, engine::SoundEvent::Kind::stop);
    EXPECT_EQ(got[0].handle, large);
    EXPECT_EQ(got[1].name, "fire_small");
    EXPECT_DOUBLE_EQ(got[1].gain, 0.9);

    // The list still includes the flame removed earlier; removing it again must not add an event.
    for (const Pos& p : flames) w.host().remove_node(p);
    w.step();
    got = heard();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, engine::SoundEvent::Kind::stop);
    EXPECT_TRUE(fire().sounds.empty());
    EXPECT_EQ(looping(), 0u);   // nothing left playing
}

TEST_F(FireSoundTest, TouchingFlamesInTwoAreasPlayTwoSoundsAndPermanentFlamesNone) {
    // The two flames touch, but x = 5 closes one area and x = 6 opens the next, so their sounds
    // are centred at 2.5 and 8.5.
    w.set_node({5, 0, 0}, "fire:basic_flame");
    w.set_node({6, 0, 0}, "fire:basic_flame");
    w.set_node({0, 0, 3}, "fire:permanent_flame");
    w.step();
    auto got = heard();
    ASSERT_EQ(got.size(), 2u);
    std::vector<Pos> at = {*got[0].pos, *got[1].pos};
    // Sorted by x so that the checks do not depend on which area is updated first.
    std::sort(at.begin(), at.end(), [](Pos a, Pos b) { return a.x < b.x; });
    EXPECT_EQ(at[0], (Pos{2.5, 2.5, 2.5}));
    EXPECT_EQ(at[1], (Pos{8.5, 2.5, 2.5}));
    EXPECT_NE(got[0].handle, got[1].handle);
    EXPECT_EQ(looping(), 2u);
}

TEST_F(FireSoundTest, AFlameAddedAndRemovedInOneStepLeavesNothingPlaying) {
    w.set_node({1, 1, 1}, "fire:basic_flame");
    w.host().remove_node({1, 1, 1});
    // Sounds are settled during the step, by which time the flame is gone. Not even a start
    // followed by a stop may be heard.
    w.step();
    EXPECT_TRUE(heard().empty());
    EXPECT_TRUE(fire().sounds.empty());
    EXPECT_EQ(looping(), 0u);
}

TEST_F(FireSoundTest, FlamesBuiltOverOrPutOutStopTheirAreasSound) {
    w.set_node({1, 0, 1}, "fire:basic_flame");
    w.step();
    // Confirms that the loop was playing; without this, the zero expected afterwards would prove
    // nothing.
    ASSERT_EQ(looping(), 1u);
    w.set_node({1, 0, 1}, "default:stone");   // built over: it was buildable-to
    w.step();
    EXPECT_EQ(looping(), 0u);
    EXPECT_TRUE(fire().sounds.empty());
}

}  // namespace
}  // namespace fire_test
