// The base world changes by itself: lava cools, cactus and papyrus grow,
// leaves without a tree decay, grass comes and goes, cobble grows moss.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_content.h"
#include "tests/mods_default/world_rules_support.h"

namespace world_rules {
namespace {

using tolvane::LogLevel;
using tolvane::Node;

// Order matters here as well as content: the ten rows must stand next to each other in the
// registered list, so a modifier inserted between two of them, or two that swap places, fails the
// test just as a changed number does.
TEST_F(WorldRulesTest, ModifiersAreRegisteredInOrderWithTheirNumbers) {
    struct Row {
        std::vector<std::string> nodenames, neighbors;
        double interval;
        int chance;
        bool catch_up;
    };
    const std::vector<Row> rows = {
        {{"default:lava_flowing"}, {"group:water"}, 1, 2, false},
        {{"default:lava_source"}, {"group:water"}, 1, 2, false},
        {{"default:cactus"}, {"group:sand"}, 50, 20, true},
        {{"default:papyrus"}, {"default:dirt", "default:dirt_with_grass", "default:sand"}, 50, 20, true},
        {{"group:leafdecay"}, {"air", "group:liquid"}, 2, 5, true},
        {{"default:dirt"}, {}, 2, 200, false},
        {{"default:dirt_with_grass", "default:dirt_with_dry_grass"}, {}, 2, 20, false},
        {{"default:cobble"}, {"group:water"}, 17, 200, false},
        {{"group:flora"}, {"default:dirt_with_grass", "default:desert_sand"}, 50, 25, true},
        {{"flowers:mushroom_spores_brown", "flowers:mushroom_spores_red"}, {}, 11, 50, true},
    };
    const auto& abms = w.core().registered_abms;
    // Modifiers registered ahead of the lava rule are skipped, so the rows need not start at index
    // 0. If no entry matches, first ends at abms.size().
    std::size_t first = 0;
    while (first < abms.size() && abms[first].nodenames != rows[0].nodenames) ++first;
    // With no match, first + 10 is larger than the list and the test stops here, before the loop
    // can index past the end.
    ASSERT_LE(first + rows.size(), abms.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].nodenames.front());
        const tolvane::AbmDef& a = abms[first + i];
        EXPECT_EQ(a.nodenames, rows[i].nodenames);
        EXPECT_EQ(a.neighbors, rows[i].neighbors);
        EXPECT_EQ(a.interval, rows[i].interval);
        EXPECT_EQ(a.chance, rows[i].chance);
        EXPECT_EQ(a.catch_up, rows[i].catch_up);
    }
}

// This goes through the engine's runner and not act(), so the interval, the chance and the
// neighbour condition all take part in the cooling.
TEST_F(WorldRulesTest, LavaBesideWaterCoolsWithinSecondsWithAHiss) {
    struct Case {
        const char* lava;
        const char* becomes;
    };
    const Pos p{0, 0, 0};
    // Both rounds use the same spot. The fill at the start of a round wipes the lava, water and
    // cooled node of the round before.
    for (const Case c : {Case{"default:lava_source", "default:obsidian"}, Case{"default:lava_flowing", "default:stone"}}) {
        SCOPED_TRACE(c.lava);
        // Walled in, so neither liquid runs off.
        w.fill({-2, -1, -2}, {2, 1, 2}, "default:stone");
        w.set_node(p, c.lava);
        // The water touches p, while the lava source used for the flowing case stands on the far
        // side, two nodes from the water. Only the node at p therefore has water as a neighbour.
        w.set_node({1, 0, 0}, "default:water_source");
        // Flowing lava needs a source to keep it from running dry.
        if (std::string(c.lava) == "default:lava_flowing") w.set_node({-1, 0, 0}, "default:lava_source");
        // Zero seconds gives ceil(0 / 1) = 0 steps: the watcher is created or moved, but no rule
        // gets time to run yet.
        run_world({0, 3, 0}, 0.0);
        // Clears what the watcher has heard so far, otherwise the hiss of the first round could
        // satisfy the second.
        w.engine().content().take_sounds("watcher");
        // The rule has interval 1 and chance 2, so each one-second step is about an even chance.
        // Twenty misses in a row come to about one in a million, and the loop ends as soon as the
        // lava has changed.
        for (int s = 0; s < 20 && w.node(p).name == c.lava; ++s) run_world({0, 3, 0}, 1.0);
        EXPECT_EQ(w.node(p).name, c.becomes);
        bool hissed = false;
        for (const auto& e : w.engine().content().take_sounds("watcher"))
            if (e.name == "default_cool_lava") {
                hissed = true;
                EXPECT_DOUBLE_EQ(e.gain, 0.25);
            }
        EXPECT_TRUE(hissed);
    }
}

// The two listeners stand on either side of the limit: exactly 16 nodes still hears the sound, 17
// does not. Calling the cooling function directly leaves out chance, so exactly one sound is
// expected.
TEST_F(WorldRulesTest, TheCoolingSoundIsHeardUpToSixteenNodesAway) {
    w.add_player("near", {16, 0, 0});
    w.add_player("far", {17, 0, 0});
    // Both queues are emptied after the players join, so the counts below cover the cooling alone.
    w.engine().content().take_sounds("near");
    w.engine().content().take_sounds("far");
    api().cool_lava_source({0, 0, 0});
    EXPECT_EQ(w.node({0, 0, 0}).name, "default:obsidian");
    EXPECT_EQ(w.engine().content().take_sounds("near").size(), 1u);
    EXPECT_TRUE(w.engine().content().take_sounds("far").empty());
}

// Each try runs the action on the bottom node, which has to find the top of its column itself.
// Growth needs sand or desert sand below, an upright bottom node (param2 0), air on top and a
// height below four.
TEST_F(WorldRulesTest, CactusColumnsGrowOnSandUpToFour) {
    struct Case {
        int height;
        const char* ground;
        int param2;
        const char* above;   // what stands on the column
        int tries;           // passes that pick the bottom node
        int after;
    };
    const Case cases[] = {
        {1, "default:sand", 0, "air", 1, 2},          {3, "default:sand", 0, "air", 1, 4},
        {4, "default:sand", 0, "air", 1, 4},          {1, "default:sand", 0, "air", 6, 4},
        {1, "default:desert_sand", 0, "air", 1, 2},   {1, "default:dirt", 0, "air", 3, 1},
        {1, "default:sand", 4, "air", 3, 1},          // on its side
        {2, "default:sand", 0, "default:stone", 3, 2},
    };
    double x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " on " << c.ground << " param2 " << c.param2);
        // Columns stand ten nodes apart so that no case touches its neighbour.
        x += 10;
        w.set_node({x, 0, 0}, c.ground);
        // Only the bottom node gets the param2 of the case, since that is the node handed to the
        // action.
        for (int y = 1; y <= c.height; ++y) w.set_node({x, double(y), 0}, "default:cactus", y == 1 ? c.param2 : 0);
        w.set_node({x, double(c.height + 1), 0}, c.above);
        // One try adds at most one node. Starting from height 1 with six tries, the column goes 2,
        // 3, 4 and the last three tries change nothing.
        for (int i = 0; i < c.tries; ++i) act("default:cactus", {x, 1, 0});
        int height = 0;
        while (w.node({x, double(height + 1), 0}).name == "default:cactus") ++height;
        EXPECT_EQ(height, c.after);
        // A column that did not change must also answer false when asked directly. Columns that
        // grew are left out because they may still have room: one that went from 1 to 2 would grow
        // again and answer true.
        if (c.after == c.height) {
            EXPECT_FALSE(api().grow_cactus({x, 1, 0}, w.node({x, 1, 0})));
        }
    }
    // The true answer is checked on a fresh column, well away from the cases, which end at x = 80.
    w.set_node({200, 0, 0}, "default:sand");
    w.set_node({200, 1, 0}, "default:cactus");
    EXPECT_TRUE(api().grow_cactus({200, 1, 0}, w.node({200, 1, 0})));
}

// Water counts when it is up to three nodes from the ground node, and four papyrus is the full
// height. Sand is among the modifier's neighbours, yet the growing function refuses it, so the
// ground is checked a second time inside the function.
TEST_F(WorldRulesTest, PapyrusGrowsOnDirtWithWaterWithinThreeNodes) {
    struct Case {
        const char* ground;
        int water_dx;   // water source this far from the ground node
        int height;
        bool grows;
    };
    const Case cases[] = {
        {"default:dirt", 3, 1, true},           {"default:dirt", 4, 1, false},
        {"default:dirt_with_grass", 1, 2, true}, {"default:sand", 1, 1, false},
        {"default:dirt", 1, 4, false},
    };
    double z = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ground << " water " << c.water_dx << " height " << c.height);
        // Twenty nodes between cases keep the water of one case out of reach of the next.
        z += 20;
        w.set_node({0, 0, z}, c.ground);
        w.set_node({double(c.water_dx), 0, z}, "default:water_source");
        for (int y = 1; y <= c.height; ++y) w.set_node({0, double(y), z}, "default:papyrus");
        // Called directly because act() drops the return value. The node passed is the lowest
        // papyrus, one above the ground.
        const bool answered = api().grow_papyrus({0, 1, z}, w.node({0, 1, z}));
        EXPECT_EQ(answered, c.grows);
        EXPECT_EQ(w.node({0, double(c.height + 1), z}).name, c.grows ? "default:papyrus" : "air");
    }
}

// The modifier has to look up grow_cactus in the api at each call. If it kept the function it saw
// at registration, replacing the member would have no effect and calls would stay 0.
TEST_F(WorldRulesTest, AReplacementMadeAfterRegistrationIsWhatTheModifierCalls) {
    int calls = 0;
    api().grow_cactus = [&](Pos, const Node&) {
        ++calls;
        return false;
    };
    w.set_node({0, 0, 0}, "default:sand");
    w.set_node({0, 1, 0}, "default:cactus");
    act("default:cactus", {0, 1, 0});
    EXPECT_EQ(calls, 1);
    // The replacement places nothing, so air here shows that the built-in growth did not run
    // alongside it.
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
}

// An exception from one rule must neither stop the runner nor flood the log file. The lava beside
// water in the same area shows that other modifiers keep working while the cactus rule throws.
TEST_F(WorldRulesTest, AThrowingGrowCactusIsLoggedOncePerWindowAndOtherRulesGoOn) {
    // The log's window runs on a clock of our own: the first 50 s of failures
    // fall in one window, the next 50 s in another.
    double now = 1000;
    // The clock reads now by reference and moves only when the test changes it, so all failures of
    // one run carry the same time however long the run really takes.
    w.engine().logger().set_clock([&] { return now; });
    api().grow_cactus = [](Pos, const Node&) -> bool { throw std::runtime_error("boom"); };
    w.fill({-20, -1, -20}, {20, -1, 20}, "default:stone");
    w.fill({-20, 0, -20}, {20, 0, 20}, "default:sand");
    w.fill({-20, 1, -20}, {20, 1, 20}, "default:cactus");   // 1681 cacti, about 84 picked a pass
    // The stone box keeps the lava and water from flowing off, as in the cooling test.
    w.fill({30, -1, -2}, {34, 1, 2}, "default:stone");
    w.set_node({32, 0, 0}, "default:lava_source");
    w.set_node({33, 0, 0}, "default:water_source");
    w.clear_log();
    run_world({0, 5, 0}, 50.0, 1.0);    // one cactus pass at 50 s
    // The jump in time puts the second run's failures in a new log window.
    now += 11;
    run_world({0, 5, 0}, 50.0, 1.0);    // the next
    w.engine().logger().close_file();   // writes the counts of the windows left open

    const std::string line = "default.grow_cactus failed in a block modifier: boom";
    int captured = 0;
    // The captured lines are not thinned out by the window: two passes at about 84 failures each
    // give around 168, so more than 40 leaves wide room for chance.
    for (const auto& [level, text] : w.log_lines())
        if (level == LogLevel::error && text == line) ++captured;
    EXPECT_GT(captured, 40);
    std::ifstream file(w.world_dir() / "debug.txt");
    int written = 0, counted = 0;
    for (std::string l; std::getline(file, l);) {
        // A plain entry ends with the message, whatever stands before it on the line, while a
        // count line goes on with "(repeated" and so is not matched here. The size test comes
        // first because the subtraction would wrap around on a shorter line.
        if (l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0) ++written;
        if (l.find(line + " (repeated") != std::string::npos) ++counted;
    }
    EXPECT_EQ(written, 2);   // once in each window
    // Each window also closes with one line that counts the repeats held back.
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(w.node({32, 0, 0}).name, "default:obsidian");
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
}

// ------------------------------------------------------------ leaf decay

// A small tree: a trunk of 4 from y = 1 and a crown of leaves around its top,
// as the map generator leaves them (param2 0).
void grow_tree(test::WorldFixture& w, Pos base) {
    // The crown goes in first and the trunk second, because the trunk's upper two nodes (y + 3 and
    // y + 4) replace leaves in the middle of the crown. In the other order the leaves would cut
    // the trunk short.
    w.fill({base.x - 2, base.y + 3, base.z - 2}, {base.x + 2, base.y + 5, base.z + 2}, "default:leaves");
    w.fill({base.x, base.y + 1, base.z}, {base.x, base.y + 4, base.z}, "default:tree");
    // The apple hangs just below the rim of the crown, to show that fruit decays along with the
    // leaves.
    w.set_node({base.x + 2, base.y + 2, base.z}, "default:apple");
}

// param2 decides which nodes may decay: 0 for generated ones, 1 for those a player placed. The
// test needs both kinds near the same tree, so the placed leaf and apple go through a real player
// action.
TEST_F(WorldRulesTest, GeneratedLeavesDecayOnceTheTreeIsGoneAndHandPlacedOnesStay) {
    const Pos base{0, 0, 0};
    // Leaves near a block that is not loaded are kept, so without this the crown might never go.
    load_around(base);
    w.fill({-6, 0, -6}, {6, 0, 6}, "default:stone");   // the ground the drops land on
    grow_tree(w, base);
    auto gardener = w.add_player("gardener", {-3, 7, -2}, {0, -1, 1});
    w.set_node({-3, 4, 0}, "default:stone");   // something to place against
    w.wield(gardener, "default:leaves");
    w.place_on(gardener, {-3, 4, 0});           // a leaf at (-3, 5, 0), param2 1
    w.wield(gardener, "default:apple");
    w.place_on(gardener, {-3, 5, 0});           // an apple on top of it
    // Stops early if the placing did not work, since the later checks on these two nodes would
    // then mean nothing.
    ASSERT_EQ(w.node({-3, 5, 0}).param2, 1);
    ASSERT_EQ(w.node({-3, 6, 0}).name, "default:apple");
    w.remove_player(gardener);

    run_world({0, 4, 0}, 10, 2.0);   // held by the trunk
    // A far corner of the crown, among the leaves with the longest way to the trunk.
    EXPECT_EQ(w.node({2, 5, 2}).name, "default:leaves");
    w.fill({base.x, base.y + 1, base.z}, {base.x, base.y + 4, base.z}, "air");
    // A leaf escapes all 100 passes with a chance of 0.8^100, about 2 in ten billion, so an empty
    // crown can be demanded.
    run_world({0, 4, 0}, 200, 2.0);  // 100 passes of 1 in 5
    int left = 0;
    for (double x = -2; x <= 2; ++x)
        for (double y = 3; y <= 5; ++y)
            for (double z = -2; z <= 2; ++z) left += w.node({x, y, z}).name == "default:leaves";
    EXPECT_EQ(left, 0);
    EXPECT_EQ(w.node({2, 2, 0}).name, "air");
    EXPECT_EQ(w.node({-3, 5, 0}).name, "default:leaves");
    EXPECT_EQ(w.node({-3, 6, 0}).name, "default:apple");
    EXPECT_EQ(dropped({0, 3, 0}, 8, "default:leaves"), 0);
    // One apple: the generated one fell as an item, while the placed one is still a node and is
    // not counted.
    EXPECT_EQ(dropped({2, 2, 0}, 8, "default:apple"), 1);
}

// Works on 400 leaves with no trunk anywhere, so each call of the action ends in a decay and one
// draw for a sapling.
TEST_F(WorldRulesTest, DecayingLeavesDropASaplingOneTimeInTwentyAndNeverALeaf) {
    load_around({10, 0, 10});
    w.fill({0, 0, 0}, {19, 0, 19}, "default:leaves");
    // Enough for one search per leaf. With less than 400 the last leaves would wait and not decay.
    api().leafdecay_trunk_find_allow_accumulator = 1000;
    for (double x = 0; x < 20; ++x)
        for (double z = 0; z < 20; ++z) act("group:leafdecay", {x, 0, z});
    const int saplings = dropped({10, 0, 10}, 20, "default:sapling");
    // The spread around 20 is about 4.4, so the bounds of 6 and 40 lie more than three spreads
    // away on either side.
    EXPECT_GE(saplings, 6);    // 20 expected of 400
    EXPECT_LE(saplings, 40);
    EXPECT_EQ(dropped({10, 0, 10}, 20, "default:leaves"), 0);
    EXPECT_EQ(w.node({5, 0, 5}).name, "air");
    // 1000 - 400 = 600: each leaf without a cached trunk costs exactly one search.
    EXPECT_EQ(api().leafdecay_trunk_find_allow_accumulator, 600);
}

// The trunk search reaches three nodes. From x = 13 it touches x = 16 in the unloaded block, where
// a trunk might stand, so the leaf stays. From x = 12 it ends at 15, inside the loaded block, and
// the leaf goes.
TEST_F(WorldRulesTest, LeavesAtTheEdgeOfTheLoadedWorldNeverDecay) {
    struct Case {
        double x;            // the leaf, in block 0 (x 0..15)
        bool edge_unloaded;  // block 1 (x 16..31) held not loaded
        bool stays;
    };
    for (const Case c : {Case{15, true, true}, Case{13, true, true}, Case{12, true, false}, Case{15, false, false}}) {
        SCOPED_TRACE(testing::Message() << "leaf at x " << c.x << (c.edge_unloaded ? ", edge" : ""));
        // Brings back the block that the previous case may have unloaded.
        w.load({20, 0, 0});
        load_around({8, 8, 8});
        w.set_node({c.x, 8, 8}, "default:leaves");
        if (c.edge_unloaded) w.unload({20, 0, 0});
        // More than the three tries can use, so a leaf that stays does so because of the edge and
        // not for lack of budget.
        api().leafdecay_trunk_find_allow_accumulator = 10;
        for (int i = 0; i < 3; ++i) act("group:leafdecay", {c.x, 8, 8});
        EXPECT_EQ(w.node({c.x, 8, 8}).name, c.stays ? "default:leaves" : "air");
        w.set_node({c.x, 8, 8}, "air");
    }
}

// A cached trunk whose block has gone out of memory cannot be checked. The rule must treat it as
// still standing, or trees would lose leaves wherever the loaded area ends.
TEST_F(WorldRulesTest, ACachedTrunkInABlockNoLongerLoadedKeepsTheLeaf) {
    const Pos leaf{15, 8, 8};
    load_around(leaf);
    w.set_node(leaf, "default:leaves");
    w.set_node({17, 8, 8}, "default:tree");   // in the next block
    // Pays for the single search that fills the cache.
    api().leafdecay_trunk_find_allow_accumulator = 1;
    act("group:leafdecay", leaf);
    const auto key = tolvane::Core::hash_node_position(leaf);
    ASSERT_EQ(api().leafdecay_trunk_cache.count(key), 1u);
    EXPECT_EQ(api().leafdecay_trunk_cache[key], (Pos{17, 8, 8}));

    w.unload({17, 8, 8});
    api().leafdecay_trunk_find_allow_accumulator = 0;   // no search: only the cache can hold it
    act("group:leafdecay", leaf);
    EXPECT_EQ(w.node(leaf).name, "default:leaves");
    // The entry survives too, so the unloaded node was not taken for a trunk that is gone.
    EXPECT_EQ(api().leafdecay_trunk_cache.count(key), 1u);
}

// A cache entry counts only while a trunk stands at the remembered place. The budget shows when a
// search took place: 10 to 9 on the first pass, still 9 on the cached one, 8 after the first trunk
// is dug.
TEST_F(WorldRulesTest, DiggingTheCachedTrunkMakesTheLeafSearchAgain) {
    const Pos leaf{0, 5, 0};
    load_around(leaf);
    w.set_node(leaf, "default:leaves");
    w.set_node({2, 5, 0}, "default:tree");    // the nearer trunk, found first
    w.set_node({-3, 5, 0}, "default:tree");
    const auto key = tolvane::Core::hash_node_position(leaf);
    // References, so that the checks below see what the action changes.
    auto& cache = api().leafdecay_trunk_cache;
    auto& budget = api().leafdecay_trunk_find_allow_accumulator;

    budget = 10;
    act("group:leafdecay", leaf);
    EXPECT_EQ(cache[key], (Pos{2, 5, 0}));
    act("group:leafdecay", leaf);
    EXPECT_EQ(budget, 9);   // the cache answered; no search

    auto woodcutter = w.add_player("woodcutter", {2, 4, -2}, {0, 0, 1});
    w.wield(woodcutter, "default:axe_steel");
    w.dig(woodcutter, {2, 5, 0});
    ASSERT_EQ(w.node({2, 5, 0}).name, "air");
    act("group:leafdecay", leaf);
    EXPECT_EQ(budget, 8);
    // The new search replaced the stale entry with the remaining trunk, three nodes away and just
    // within reach.
    EXPECT_EQ(cache[key], (Pos{-3, 5, 0}));
    EXPECT_EQ(w.node(leaf).name, "default:leaves");

    w.dig(woodcutter, {-3, 5, 0});
    act("group:leafdecay", leaf);
    EXPECT_EQ(w.node(leaf).name, "air");
    // With no trunk left the leaf decays and its entry goes as well, so the cache does not collect
    // places without leaves.
    EXPECT_EQ(cache.count(key), 0u);
}

// The budget is 5000 searches per second of step time, rounded down: 0.0333 s gives 166.5, so 166,
// and 0.0001 s gives 0.5, so 0.
TEST_F(WorldRulesTest, TheStepSetsTheSearchBudgetAndLeftoversDoNotCarryOver) {
    struct Case {
        double dtime;
        int budget;
    };
    for (const Case c : {Case{0.05, 250}, Case{0.1, 500}, Case{1.0, 5000}, Case{0.0333, 166}, Case{0.0001, 0}}) {
        SCOPED_TRACE(c.dtime);
        // An odd leftover, which would show in the result if the step added to the budget instead
        // of setting it.
        api().leafdecay_trunk_find_allow_accumulator = 12345;
        w.step(1, c.dtime);
        EXPECT_EQ(api().leafdecay_trunk_find_allow_accumulator, c.budget);
    }
}

// Running out of budget means the trunk is unknown, not absent, so the leaf must stay. A budget of
// one then pays for the search that finds nothing.
TEST_F(WorldRulesTest, ALeafWithoutBudgetWaitsForALaterPass) {
    load_around({0, 0, 0});
    w.set_node({0, 0, 0}, "default:leaves");
    api().leafdecay_trunk_find_allow_accumulator = 0;
    act("group:leafdecay", {0, 0, 0});
    EXPECT_EQ(w.node({0, 0, 0}).name, "default:leaves");
    api().leafdecay_trunk_find_allow_accumulator = 1;
    act("group:leafdecay", {0, 0, 0});
    EXPECT_EQ(w.node({0, 0, 0}).name, "air");
}

// --------------------------------------------------------------- grass

TEST_F(WorldRulesTest, DirtGrowsGrassOrSnowCoverInLight13AndMore) {
    struct Case {
        const char* above;
        int light;
        const char* becomes;
    };
    // The light limit lies between 12 and 13. Snow above gives the snowy cover, glass lets grass
    // through, and water or stone keeps the dirt bare even in full light.
    const Case cases[] = {
        {"air", 15, "default:dirt_with_grass"},      {"air", 13, "default:dirt_with_grass"},
        {"air", 12, "default:dirt"},                 {"default:snow", 15, "default:dirt_with_snow"},
        {"default:glass", 15, "default:dirt_with_grass"}, {"default:water_source", 15, "default:dirt"},
        {"default:stone", 15, "default:dirt"},
    };
    double x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.above << " in light " << c.light);
        x += 20;
        const Pos up{x, 0, 0}, dirt{x, -1, 0};
        // This has to come before the dirt is placed, because the dark room fills everything
        // within two nodes of up with air, including the node below it.
        light_at(up, c.light);
        w.set_node(dirt, "default:dirt");
        w.set_node(up, c.above);
        // The light is checked only for air, since any other node placed at up may change the
        // light there.
        if (std::string(c.above) == "air") {
            ASSERT_EQ(light(up), c.light);
        }
        act("default:dirt", dirt);
        EXPECT_EQ(w.node(dirt).name, c.becomes);
    }
}

// With the block above not loaded, neither the covering node nor its light is known, so the rule
// must leave the dirt alone.
TEST_F(WorldRulesTest, DirtBelowAnUnloadedBlockStaysDirt) {
    w.set_node({0, 15, 0}, "default:dirt");   // the top of block 0
    w.unload({0, 16, 0});
    act("default:dirt", {0, 15, 0});
    EXPECT_EQ(w.node({0, 15, 0}).name, "default:dirt");
}

// Only the covering node decides here, not the light: grass under glass, a torch, a sapling or air
// survives midnight, and grass under stone dies at noon.
TEST_F(WorldRulesTest, CoveredGrassTurnsToDirtWhateverTheLight) {
    struct Case {
        const char* grass;
        const char* above;
        bool dies;
    };
    const Case cases[] = {
        {"default:dirt_with_grass", "default:stone", true},
        {"default:dirt_with_grass", "default:water_source", true},
        {"default:dirt_with_dry_grass", "default:cobble", true},
        {"default:dirt_with_grass", "default:glass", false},
        {"default:dirt_with_grass", "default:torch", false},
        {"default:dirt_with_grass", "default:sapling", false},
        {"default:dirt_with_grass", "air", false},
    };
    for (double night : {0.5, 0.0}) {   // noon, then midnight
        w.engine().set_timeofday(night);
        // Noon starts from x = 50 and midnight from x = 0. Seven cases of four nodes take 28, so
        // the two rows do not overlap.
        double x = night * 100;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.grass << " under " << c.above << " at " << night);
            x += 4;
            w.set_node({x, 0, 0}, c.grass);
            w.set_node({x, 1, 0}, c.above);
            // The dry grass case uses this name as well, because act() finds a modifier by its
            // first node name and both grasses share one.
            act("default:dirt_with_grass", {x, 0, 0});
            EXPECT_EQ(w.node({x, 0, 0}).name, c.dies ? "default:dirt" : c.grass);
        }
    }
    // An unknown node above does not count as a cover, so this grass must survive.
    w.set_node({0, 15, 5}, "default:dirt_with_grass");   // under a block that is not loaded
    w.unload({0, 16, 5});
    act("default:dirt_with_grass", {0, 15, 5});
    EXPECT_EQ(w.node({0, 15, 5}).name, "default:dirt_with_grass");
}

TEST_F(WorldRulesTest, GrassUnderAPlacedStoneDiesWithinSomePasses) {
    w.set_node({0, 0, 0}, "default:dirt_with_grass");
    w.set_node({1, 0, 0}, "default:dirt_with_grass");
    w.set_node({0, 1, 0}, "default:stone");
    w.set_node({1, 1, 0}, "default:torch", 1);
    // Grass under the stone outlives 200 passes with a chance of 0.95^200, about 1 in 28,000. It
    // cannot grow back, because stone above also stops the dirt rule.
    run_world({0, 3, 0}, 400, 2.0);   // 200 passes of 1 in 20
    EXPECT_EQ(w.node({0, 0, 0}).name, "default:dirt");
    EXPECT_EQ(w.node({1, 0, 0}).name, "default:dirt_with_grass");
}

TEST_F(WorldRulesTest, CobbleBesideWaterGrowsMoss) {
    w.set_node({0, 0, 0}, "default:cobble");
    w.set_node({1, 0, 0}, "default:water_source");
    // Run directly, as the modifier's interval of 17 and chance of 200 would make waiting for the
    // runner slow and uncertain.
    act("default:cobble", {0, 0, 0});
    EXPECT_EQ(w.node({0, 0, 0}).name, "default:mossycobble");
}

}  // namespace
}  // namespace world_rules
