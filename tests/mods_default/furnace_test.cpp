// The furnace, run by the engine's block-modifier runner once a second while
// a player is near. Each test step is one second of server time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_content.h"
#include "engine/inventory_actions.h"
#include "tests/support/world_fixture.h"

namespace {

using tolvane::ItemStack;
using tolvane::Pos;

// Three nodes from the player that SetUp adds, so the block around it is active and the furnace
// runs.
const Pos kFurnace{0, 0, 0};

class FurnaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = w.add_player("alice", {0, 0, 3});
        // The 2 is the node's param2. A value other than 0 is needed to show later that swapping
        // the node for its burning form keeps it.
        ASSERT_TRUE(w.set_node(kFurnace, "default:furnace", 2));
    }
    // Looked up by position on every call, since the node there changes between "default:furnace"
    // and "default:furnace_active" during a test.
    tolvane::NodeMeta& meta() { return w.meta(kFurnace); }
    tolvane::Inventory& inv() { return meta().inventory(); }
    // One step of 1.0 second gives one furnace run, so `seconds` is also the number of runs the
    // tests count by.
    void run(int seconds = 1) { w.step(seconds, 1.0); }
    std::string infotext() { return meta().get_string("infotext"); }
    std::string perc() { return meta().get_string("perc"); }
    std::string name() { return w.node(kFurnace).name; }
    // Sums over the slots of the list, so a test need not know which of the four "dst" slots the
    // furnace used.
    int count(const std::string& list, const std::string& item) {
        int n = 0;
        for (const ItemStack& s : inv().get_list(list))
            if (s.name == item) n += s.count;
        return n;
    }
    // Counts from the start of the world, with the whole line matched; one such line stands for
    // one stone that found no room.
    int could_not_insert_lines() {
        int n = 0;
        for (const auto& line : w.printed_lines())
            if (line == "Could not insert 'default:stone'") ++n;
        return n;
    }

    test::WorldFixture w{{.packages = {"default"}}};
    tolvane::ObjectRef player;
};

TEST_F(FurnaceTest, NewFurnaceShowsItsNameUntilTheFirstRun) {
    EXPECT_EQ(infotext(), "Furnace");
    // The key is not written until the furnace first runs, and an absent key reads as an empty
    // string.
    EXPECT_EQ(perc(), "");
    EXPECT_EQ(inv().get_size("fuel"), 1);
    EXPECT_EQ(inv().get_size("src"), 1);
    EXPECT_EQ(inv().get_size("dst"), 4);
    run();
    // "src" is empty here as well, yet the text speaks of fuel: missing fuel takes precedence over
    // a missing source.
    EXPECT_EQ(infotext(), "Furnace out of fuel");
    EXPECT_EQ(perc(), "0");
    EXPECT_EQ(name(), "default:furnace");
}

TEST_F(FurnaceTest, OneCoalBurnsFortySecondsAndCooksOneCobble) {
    inv().set_stack("fuel", 0, ItemStack("default:coal_lump", 1));
    inv().set_stack("src", 0, ItemStack("default:cobble", 1));

    struct Expect {
        int run;
        std::string infotext, perc, node;
    };
    // Lighting takes run 1, so run r has r - 1 burnt seconds of the coal's 40. The percentage is
    // cut down: run 4 has 3 / 40 = 7.5%, shown as 7. "perc" counts in twentieths with the half
    // going up: 3 / 40 * 20 = 1.5, stored as 2. At run 41 the 40 seconds are used up and the node
    // turns cold.
    const std::vector<Expect> table = {
        {1, "Furnace", "", "default:furnace"},   // lit, nothing shown yet
        {2, "Furnace active: 2%", "1", "default:furnace_active"},
        {3, "Furnace active: 5%", "1", "default:furnace_active"},
        {4, "Furnace active: 7%", "2", "default:furnace_active"},
        {20, "Furnace active: 47%", "10", "default:furnace_active"},
        {40, "Furnace active: 97%", "20", "default:furnace_active"},
        {41, "Furnace out of fuel", "0", "default:furnace"},
    };
    int done = 0;
    for (const Expect& e : table) {
        // The rows give total runs, so only the difference is stepped: from row 4 to row 20 that
        // is 16 more.
        run(e.run - done);
        done = e.run;
        SCOPED_TRACE("run " + std::to_string(e.run));
        EXPECT_EQ(infotext(), e.infotext);
        EXPECT_EQ(perc(), e.perc);
        EXPECT_EQ(name(), e.node);
        // The coal leaves the list when it is lit, one run before the node or the text shows any
        // fire.
        if (e.run == 1) {
            EXPECT_TRUE(inv().is_empty("fuel"));
        }
        // Cooking needs three burning seconds, runs 2, 3 and 4. The cobble is taken when the stone
        // is made, not when cooking begins.
        if (e.run == 4) {
            EXPECT_EQ(count("dst", "default:stone"), 1);
            EXPECT_TRUE(inv().is_empty("src"));
        }
    }
    // The burning form showed the flame sinking; the cold one is back.
    EXPECT_EQ(meta().get_string("formspec").find("lowpart"), std::string::npos);
    EXPECT_EQ(w.node(kFurnace).param2, 2);   // swapping kept the orientation
}

TEST_F(FurnaceTest, SecondCoalIsLitInTheRunTheFirstRunsOut) {
    inv().set_stack("fuel", 0, ItemStack("default:coal_lump", 2));
    // 99 cobble outlast both coals, so the source cannot be what stops the furnace here.
    inv().set_stack("src", 0, ItemStack("default:cobble", 99));
    run(40);
    EXPECT_EQ(infotext(), "Furnace active: 97%");
    run();   // 41: the second coal is lit, the display stays
    EXPECT_EQ(infotext(), "Furnace active: 97%");
    EXPECT_EQ(name(), "default:furnace_active");
    EXPECT_TRUE(inv().is_empty("fuel"));
    run();   // 42
    // One second of the second coal's 40 is 2.5%, the same figure as in run 2 of the first.
    EXPECT_EQ(infotext(), "Furnace active: 2%");
    EXPECT_EQ(perc(), "1");
    // Cooking went on through the change of coal: 41 burning seconds, one stone each 3.
    EXPECT_EQ(count("dst", "default:stone"), 13);
}

TEST_F(FurnaceTest, EmptiedSourceStopsTheFurnaceAndKeepsTheWaitingCoal) {
    inv().set_stack("fuel", 0, ItemStack("default:coal_lump", 2));
    inv().set_stack("src", 0, ItemStack("default:cobble", 1));
    run(10);
    ASSERT_EQ(name(), "default:furnace_active");
    // One coal was used up by lighting in run 1; the other waits. The only cobble was done at run
    // 4, and the fire burns on without it.
    ASSERT_EQ(count("fuel", "default:coal_lump"), 1);
    run(31);   // the first coal runs out at run 41; nothing is left to cook
    // Coal is still there, so the text names the missing source instead of the fuel.
    EXPECT_EQ(infotext(), "Furnace is empty");
    EXPECT_EQ(perc(), "0");
    EXPECT_EQ(name(), "default:furnace");
    EXPECT_EQ(count("fuel", "default:coal_lump"), 1);
    // With fuel but nothing cookable, a cold furnace stays cold and keeps its text.
    run(5);
    EXPECT_EQ(infotext(), "Furnace is empty");
    EXPECT_EQ(count("fuel", "default:coal_lump"), 1);
}

TEST_F(FurnaceTest, FullOutputWastesEachCookingPeriodAndKeepsTheSource) {
    // Four full stacks fill every slot of "dst", so not one more stone fits.
    for (int i = 0; i < 4; ++i) inv().set_stack("dst", i, ItemStack("default:stone", 99));
    inv().set_stack("fuel", 0, ItemStack("default:coal_lump", 1));
    inv().set_stack("src", 0, ItemStack("default:cobble", 5));
    run(10);   // lit at 1, burning from 2: cooking periods end at 4, 7 and 10
    EXPECT_EQ(could_not_insert_lines(), 3);
    EXPECT_EQ(count("src", "default:cobble"), 5);
    // A failed period resets the timer too. The next try comes after three more seconds and not in
    // the very next run, which is why ten runs print three lines and not seven.
    EXPECT_EQ(meta().get_string("src_time"), "0");
    EXPECT_EQ(name(), "default:furnace_active");
}

TEST_F(FurnaceTest, UncookableSourceStaysWhileFuelBurns) {
    inv().set_stack("fuel", 0, ItemStack("default:coal_lump", 1));
    inv().set_stack("src", 0, ItemStack("default:cobble", 1));
    // The cobble is there to get the fire lit; a cold furnace would not light for dirt.
    run(2);
    inv().set_stack("src", 0, ItemStack("default:dirt", 3));
    // Ten seconds would cover three cooking periods, and at run 12 in total the coal is still far
    // from its 40 seconds.
    run(10);
    EXPECT_EQ(count("src", "default:dirt"), 3);
    EXPECT_TRUE(inv().is_empty("dst"));
    EXPECT_EQ(name(), "default:furnace_active");
}

// Traced by run: 2 and 3 bring the timer to 2, run 4 completes the iron, run 5 finds "src" empty
// and sets it to 0. The new cobble then needs the full three seconds, runs 6 to 8, so there is no
// stone after run 7 and one after run 8.
TEST_F(FurnaceTest, CookingTimeCarriesOverToAnotherSourceButNotAcrossAnEmptyOne) {
    inv().set_stack("fuel", 0, ItemStack("default:coal_lump", 1));
    inv().set_stack("src", 0, ItemStack("default:cobble", 1));
    run(3);   // lit, then two seconds of cooking
    inv().set_stack("src", 0, ItemStack("default:iron_lump", 1));
    run();    // the third second finishes the iron
    EXPECT_EQ(count("dst", "default:steel_ingot"), 1);
    run();    // nothing in "src" while burning: the timer restarts
    EXPECT_EQ(meta().get_string("src_time"), "0");
    inv().set_stack("src", 0, ItemStack("default:cobble", 1));
    run(2);
    EXPECT_EQ(count("dst", "default:stone"), 0);
    run();
    EXPECT_EQ(count("dst", "default:stone"), 1);
}

TEST_F(FurnaceTest, DiggingIsRefusedWhileAnyListHoldsSomething) {
    w.wield(player, "default:pick_stone");
    for (const char* list : {"fuel", "src", "dst"}) {
        SCOPED_TRACE(list);
        // No step is run in this test, so the coal is not lit and stays where it was put.
        inv().set_stack(list, 0, ItemStack("default:coal_lump", 1));
        w.dig(player, kFurnace);
        EXPECT_EQ(name(), "default:furnace");
        // Cleared again so that the next round tests its own list alone.
        inv().set_stack(list, 0, ItemStack());
    }
    // The same pick now succeeds, which shows that the contents caused the refusals and not the
    // tool.
    w.dig(player, kFurnace);
    EXPECT_EQ(name(), "air");
}

TEST_F(FurnaceTest, ABurningFurnaceDugEmptyDropsAColdOne) {
    inv().set_stack("fuel", 0, ItemStack("default:coal_lump", 1));
    inv().set_stack("src", 0, ItemStack("default:cobble", 1));
    // The coal is burning and no longer in "fuel", but the cobble, with one second of cooking, is
    // still in "src".
    run(2);
    ASSERT_EQ(name(), "default:furnace_active");
    inv().set_stack("dst", 0, ItemStack());
    // The cobble would block the digging. The fire itself does not, as the dig below shows.
    inv().set_stack("src", 0, ItemStack());
    w.wield(player, "default:pick_stone");
    w.dig(player, kFurnace);
    EXPECT_EQ(name(), "air");
    EXPECT_TRUE(w.inventory(player).contains_item("main", ItemStack("default:furnace", 1)));
}

TEST(FurnaceRunnerTest, RunsOnlyInActiveBlocksOrForceLoadedOnes) {
    // A world of its own rather than the fixture's, whose player and furnace stand at the origin.
    test::WorldFixture w({.packages = {"default"}});
    const Pos far{200, 0, 0};
    w.set_node(far, "default:furnace");
    w.add_player("alice", {0, 0, 0});
    w.step(3, 1.0);
    EXPECT_EQ(w.meta(far).get_string("infotext"), "Furnace");   // no player near: it never ran

    ASSERT_TRUE(w.host().forceload_block(far));
    // A single run is enough, because a furnace without fuel changes its text the first time it
    // runs.
    w.step(1, 1.0);
    EXPECT_EQ(w.meta(far).get_string("infotext"), "Furnace out of fuel");

    w.host().forceload_free_block(far);
    // The old text is put back by hand; any further run would turn it into "Furnace out of fuel"
    // again.
    w.meta(far).set_string("infotext", "Furnace");
    w.step(2, 1.0);
    EXPECT_EQ(w.meta(far).get_string("infotext"), "Furnace");
}

TEST(FurnaceRunnerTest, ForceLoadingStopsAtItsLimit) {
    test::WorldFixture w({.packages = {"default"}, .settings = {{"max_forceloaded_blocks", "2"}}});
    EXPECT_TRUE(w.host().forceload_block({0, 0, 0}));
    // Counted once with the call before, so the third call still fits under the limit of 2.
    EXPECT_TRUE(w.host().forceload_block({5, 5, 5}));     // the same block again
    EXPECT_TRUE(w.host().forceload_block({100, 0, 0}));
    EXPECT_FALSE(w.host().forceload_block({200, 0, 0}));
    // Freeing gives the place back, and the position refused a moment ago is now accepted.
    w.host().forceload_free_block({100, 0, 0});
    EXPECT_TRUE(w.host().forceload_block({200, 0, 0}));
}

TEST(FurnaceRunnerTest, RunsOncePerSecondOfShortSteps) {
    test::WorldFixture w({.packages = {"default"}});
    w.add_player("alice", {0, 0, 3});
    w.set_node(kFurnace, "default:furnace");
    auto& inv = w.meta(kFurnace).inventory();
    inv.set_stack("fuel", 0, ItemStack("default:coal_lump", 1));
    inv.set_stack("src", 0, ItemStack("default:cobble", 1));
    // 40 * 0.05 s make two runs: the first lights the coal, the second shows 2%. Running in every
    // step would have given 40 runs and 97%.
    w.step(40, 0.05);   // two seconds
    EXPECT_EQ(w.meta(kFurnace).get_string("infotext"), "Furnace active: 2%");
}

}  // namespace
