// The active-block-modifier runner over a small hand-made map.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/abm.h"
#include "engine/item_registry.h"
#include "engine/map/map.h"
#include "tests/support/item_table.h"

namespace {

using engine::AbmRunner;
using engine::BlockPos;
using engine::MapNode;
using engine::NodePos;
using tolvane::AbmDef;

struct Call {
    tolvane::Pos pos;
    std::string node;
    int objects, objects_wider;
};

class AbmRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        node("test:stone", {{"cracky", 3}});
        node("test:lava", {{"lava", 3}, {"hot", 1}});
        node("test:water", {{"water", 3}});
        node("test:grass", {{"flora", 1}});
        map.set_load_on_demand(false);
        // A row of blocks along x, all stone; the player stands in block 0.
        for (int x = -5; x <= 5; ++x) add_block({x, 0, 0});
        runner.set_modifiers(&abms);
        runner.set_active_block_range(1);
    }

    void node(const std::string& name, tolvane::Groups groups) {
        auto def = std::make_shared<tolvane::ItemDef>();
        def->name = name;
        def->type = tolvane::ItemType::node;
        def->groups = std::move(groups);
        defs.add(def);
    }

    void add_block(BlockPos bp) {
        auto b = std::make_unique<engine::MapBlock>(bp);
        b->fill(MapNode{ids.id_of("test:stone"), 0, 0});
        map.insert_block(std::move(b));
    }

    void put(NodePos p, const std::string& name) { ASSERT_TRUE(map.set_node(p, MapNode{ids.id_of(name), 0, 0})); }

    AbmDef recorder(std::vector<std::string> names, double interval = 1, int chance = 1) {
        AbmDef d;
        d.nodenames = std::move(names);
        d.interval = interval;
        d.chance = chance;
        d.action = [this](tolvane::Pos p, const tolvane::Node& n, int objs, int wider) {
            calls.push_back({p, n.name, objs, wider});
        };
        return d;
    }

    const std::vector<tolvane::Pos> player_at_origin{{0, 0, 0}};
    engine::ItemRegistry ids;
    test::ItemTable defs{ids};
    engine::Map map{ids};
    AbmRunner runner{map, ids};
    std::vector<AbmDef> abms;
    std::vector<Call> calls;
};

TEST_F(AbmRunnerTest, ActsOnMatchingNodesInActiveAndForceloadedBlocksOnly) {
    abms.push_back(recorder({"test:lava", "group:flora"}));
    put({3, 4, 5}, "test:lava");          // block 0: active
    put({-16, 0, 0}, "test:grass");        // block -1: active (range 1)
    put({40, 0, 0}, "test:lava");          // block 2: outside the range
    put({-70, 0, 0}, "test:lava");         // block -5: force-loaded below
    put({5, 5, 5}, "test:water");          // not wanted
    runner.set_forceloaded({-5, 0, 0}, true);

    runner.step(1.0, player_at_origin, 10);
    std::vector<std::string> seen;
    for (const auto& c : calls) seen.push_back(tolvane::pos_to_string(c.pos) + " " + c.node);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"(-16,0,0) test:grass", "(-70,0,0) test:lava", "(3,4,5) test:lava"}));
}

TEST_F(AbmRunnerTest, APassThatChangesNothingLeavesTheBlocksUnchanged) {
    // A block that looks changed is saved and sent to clients again.
    abms.push_back(recorder({"test:lava"}));
    put({3, 4, 5}, "test:lava");
    engine::MapBlock* mixed = map.get_block({0, 0, 0});
    engine::MapBlock* plain = map.get_block({1, 0, 0});
    ASSERT_TRUE(mixed && plain);
    const auto mixed_rev = mixed->revision(), plain_rev = plain->revision();
    runner.step(1.0, player_at_origin, 10);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(mixed->revision(), mixed_rev);
    EXPECT_EQ(plain->revision(), plain_rev);
}

TEST_F(AbmRunnerTest, NeighborsMustTouchTheNodeAlsoAcrossBlockEdges) {
    AbmDef d = recorder({"test:lava"});
    d.neighbors = {"group:water"};
    abms.push_back(d);
    put({2, 2, 2}, "test:lava");            // water diagonally above: touches
    put({3, 3, 3}, "test:water");
    put({8, 8, 8}, "test:lava");            // water two away: does not
    put({10, 8, 8}, "test:water");
    put({15, 0, 0}, "test:lava");           // water in the next block
    put({16, 1, 0}, "test:water");
    runner.step(1.0, player_at_origin, 10);
    std::vector<std::string> seen;
    for (const auto& c : calls) seen.push_back(tolvane::pos_to_string(c.pos));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"(15,0,0)", "(2,2,2)"}));
}

TEST_F(AbmRunnerTest, RunsOncePerIntervalOfStepTime) {
    abms.push_back(recorder({"test:lava"}, 1.0));
    abms.push_back(recorder({"test:water"}, 2.5));
    put({1, 1, 1}, "test:lava");
    put({2, 1, 1}, "test:water");
    std::vector<int> lava_runs, water_runs;
    for (int step = 1; step <= 12; ++step) {
        calls.clear();
        runner.step(0.5, player_at_origin, step * 0.5);
        for (const auto& c : calls) (c.node == "test:lava" ? lava_runs : water_runs).push_back(step);
    }
    EXPECT_EQ(lava_runs, (std::vector<int>{2, 4, 6, 8, 10, 12}));
    EXPECT_EQ(water_runs, (std::vector<int>{5, 10}));
}

TEST_F(AbmRunnerTest, ChanceActsOnAboutOneNodeInN) {
    abms.push_back(recorder({"test:stone"}, 1.0, 8));
    runner.set_seed(42);
    runner.step(1.0, player_at_origin, 1);
    // Three blocks of stone (minus nothing): 12288 nodes, expected 1536.
    EXPECT_GT(calls.size(), 1300u);
    EXPECT_LT(calls.size(), 1800u);
}

TEST_F(AbmRunnerTest, PassesTheObjectCountsOfTheBlock) {
    abms.push_back(recorder({"test:lava"}));
    runner.set_object_counters([](BlockPos bp) { return bp.x == 0 ? 2u : 0u; },
                               [](BlockPos bp) { return bp.x == 0 ? 5u : 1u; });
    put({1, 1, 1}, "test:lava");
    put({-1, 1, 1}, "test:lava");
    runner.step(1.0, player_at_origin, 1);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& c : calls) {
        if (c.pos.x > 0) EXPECT_EQ(std::make_pair(c.objects, c.objects_wider), std::make_pair(2, 5));
        else EXPECT_EQ(std::make_pair(c.objects, c.objects_wider), std::make_pair(0, 1));
    }
}

TEST_F(AbmRunnerTest, BlocksComingBackGetTheirMissedPassesWorthOfTriesBounded) {
    // Block 4, full of lava, was last active at t = 100 and comes back after
    // `missed` passes of 10 s: each node gets `missed` tries of 1 in `chance`,
    // at most kMaxCatchUpRuns actions, nothing for a modifier without catch_up.
    struct Case {
        double missed;
        int chance;
        bool catch_up;
        double per_node;   // expected actions per node
    };
    const int cap = AbmRunner::kMaxCatchUpRuns;
    const Case cases[] = {
        {90, 50, true, 90.0 / 50},   // about 1.8 each, some nodes none, some several
        {3, 1, true, 3},             // every try succeeds
        {1000, 1, true, double(cap)},
        {1000, 20, true, double(cap)},   // 50 expected, held at the bound
        {900, 1, false, 0},
        {0.5, 1, true, 0},            // back before a pass was missed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "missed " << c.missed << " chance " << c.chance);
        calls.clear();
        AbmDef d = recorder({"test:lava"}, 10, c.chance);
        d.catch_up = c.catch_up;
        // Each action marks the node (param2), so every try changes the block.
        d.action = [this](tolvane::Pos p, const tolvane::Node& n, int objs, int wider) {
            calls.push_back({p, n.name, objs, wider});
            map.set_node(NodePos::from(p), MapNode{ids.id_of("test:lava"), 0, static_cast<std::uint8_t>(n.param2 + 1)});
        };
        abms = {d};
        runner.set_modifiers(&abms);
        map.get_block({4, 0, 0})->fill(MapNode{ids.id_of("test:lava"), 0, 0});
        map.get_block({4, 0, 0})->set_timestamp(100);
        const double now = 100 + c.missed * 10;
        runner.step(0.1, player_at_origin, now);   // block 4 is not active yet
        ASSERT_TRUE(calls.empty());
        runner.step(0.1, {{64, 0, 0}}, now);        // the player walks over
        const double expected = c.per_node * engine::NODES_PER_BLOCK;
        EXPECT_NEAR(double(calls.size()), expected, expected * 0.05 + 0.5);
        for (const auto& call : calls) EXPECT_GE(call.pos.x, 64);
        EXPECT_EQ(map.get_block({4, 0, 0})->timestamp(), static_cast<std::uint32_t>(now));
        runner.step(0.1, {{64, 0, 0}}, now + 0.1);   // active now: no second catching up
        EXPECT_NEAR(double(calls.size()), expected, expected * 0.05 + 0.5);
        runner.step(0.1, player_at_origin, now + 0.2);   // walks away again
    }
}

// Active blocks carry the game time of their last active step (whole
// seconds), also while the same blocks stay active step after step, and a
// block loaded anew in their place takes it at once.
TEST_F(AbmRunnerTest, ActiveBlocksKeepTheTimeOfTheirLastActiveStep) {
    abms = {recorder({"test:lava"}, 10)};
    runner.set_modifiers(&abms);
    auto stamp = [&](int x) { return map.get_block({x, 0, 0})->timestamp(); };
    const double times[] = {50.0, 50.3, 50.9, 51.0, 51.05, 53.7};
    for (const double t : times) {
        runner.step(0.05, player_at_origin, t);
        for (int x = -1; x <= 1; ++x) EXPECT_EQ(stamp(x), static_cast<std::uint32_t>(t)) << "block " << x << " at " << t;
        EXPECT_EQ(stamp(3), 0u) << "never active";
    }
    add_block({1, 0, 0});   // the same place, a new block (as one unloaded and loaded again)
    EXPECT_EQ(stamp(1), 0u);
    runner.step(0.05, player_at_origin, 53.8);
    EXPECT_EQ(stamp(1), 53u);
    runner.step(0.05, {{64, 0, 0}}, 54.2);   // walks off: the blocks left keep their last time
    EXPECT_EQ(stamp(-1), 53u);
    EXPECT_EQ(stamp(4), 54u);
}

TEST_F(AbmRunnerTest, CatchingUpStopsAtATryThatChangedNothing) {
    abms = {recorder({"test:lava"}, 10, 1)};   // records only
    for (int x = 0; x < 16; ++x) put({x + 64, 0, 0}, "test:lava");
    map.get_block({4, 0, 0})->set_timestamp(100);
    runner.step(0.1, player_at_origin, 1000);
    runner.step(0.1, {{64, 0, 0}}, 1000);   // 90 missed passes, every try succeeds
    EXPECT_EQ(calls.size(), 16u);
}

TEST_F(AbmRunnerTest, CatchingUpStopsAtANodeTheActionChanged) {
    AbmDef cool = recorder({"test:lava"}, 10, 1);
    cool.action = [this](tolvane::Pos p, const tolvane::Node& n, int, int) {
        calls.push_back({p, n.name, 0, 0});
        map.set_node(NodePos::from(p), MapNode{ids.id_of("test:stone"), 0, 0});
    };
    abms = {cool};
    for (int x = 0; x < 16; ++x) put({x + 64, 0, 0}, "test:lava");
    map.get_block({4, 0, 0})->set_timestamp(100);
    runner.step(0.1, player_at_origin, 1000);
    runner.step(0.1, {{64, 0, 0}}, 1000);   // 90 missed passes, one action each
    EXPECT_EQ(calls.size(), 16u);
}

TEST_F(AbmRunnerTest, AFailingActionIsLoggedAndThePassGoesOn) {
    std::vector<std::string> log;
    runner.set_log([&](tolvane::LogLevel, const std::string& line) { log.push_back(line); });
    AbmDef bad = recorder({"test:lava"});
    bad.action = [](tolvane::Pos, const tolvane::Node&, int, int) { throw std::runtime_error("boom"); };
    abms = {bad, recorder({"test:lava"})};
    put({1, 1, 1}, "test:lava");
    put({2, 1, 1}, "test:lava");
    EXPECT_NO_THROW(runner.step(1.0, player_at_origin, 1));
    EXPECT_EQ(calls.size(), 2u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("boom"), std::string::npos);
    EXPECT_NE(log[0].find("(1,1,1)"), std::string::npos);
}

TEST_F(AbmRunnerTest, ANodeChangedByOneModifierIsNotOfferedToTheNext) {
    AbmDef cool = recorder({"test:lava"});
    cool.action = [this](tolvane::Pos p, const tolvane::Node&, int, int) {
        map.set_node(NodePos::from(p), MapNode{ids.id_of("test:stone"), 0, 0});
    };
    abms = {cool, recorder({"test:lava"})};
    put({1, 1, 1}, "test:lava");
    runner.step(1.0, player_at_origin, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ids.name_of(map.get_node({1, 1, 1})->content), "test:stone");
}

TEST_F(AbmRunnerTest, ModifiersRegisteredLaterAreSeen) {
    runner.step(1.0, player_at_origin, 1);
    abms.push_back(recorder({"test:lava"}));
    put({1, 1, 1}, "test:lava");
    runner.step(1.0, player_at_origin, 2);
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
