// Digging: the drop rule, where the yield goes, tool wear, refusals, the
// order of callbacks, punching and eating.

#include <gtest/gtest.h>

#include <map>

#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "builtin/game/item_entity.h"
#include "tests/building/test_package.h"

namespace building_test {
namespace {

using tolvane::ItemStack;
using tolvane::LogLevel;
using tolvane::Pos;
using tolvane::PointedThing;

// Digs, punches and eats as one player in a small world, then compares nodes, inventory, tool
// wear, log lines and callback traces with what is expected. gtest builds a new fixture for each
// test, with its own world and its own alice. Hooks and replaced slots have to be set before the
// action they watch, and their lambdas refer to locals of the test body. The trace is reached
// outside the fixture, so the tests that compare it clear it first.
class DigTest : public ::testing::Test {
protected:
    // Settings come in through the constructor because the world is built from them. The default
    // argument keeps the class default-constructible, which gtest needs to create the fixture.
    explicit DigTest(std::vector<std::pair<std::string, std::string>> settings = {}) : w(options(settings)) {
        alice = w.add_player("alice", {0.5, 1, -3}, {0, 0, 1});
    }
    // Declared before alice, so it is built before she is added and destroyed after her reference
    // is released.
    test::WorldFixture w;
    tolvane::ObjectRef alice;
};

class CreativeDigTest : public DigTest {
protected:
    CreativeDigTest() : DigTest({{"creative_mode", "true"}}) {}
};

TEST_F(DigTest, DropForms) {
    struct Case {
        const char* node;
        const char* tool;
        std::vector<std::string> yield;
    };
    // bt:nodrop yields a list of one entry and bt:empty_table a list of none, so the two are not
    // interchangeable. bt:by_tool shows the tool deciding: bt:core for bt:shovel_x, bt:dirt for
    // bt:pick. Yields are compared in order, counts included.
    const Case cases[] = {
        {"bt:stone", "", {"bt:stone"}},
        {"bt:lumps", "", {"bt:core 4"}},
        {"bt:nodrop", "", {""}},
        {"bt:empty_table", "", {}},
        {"bt:rare0", "", {"bt:core"}},
        {"bt:two_of_three", "", {"bt:stone", "bt:dirt", "bt:sand"}},
        {"bt:by_tool", "", {}},
        {"bt:by_tool", "bt:shovel_x", {"bt:core"}},
        {"bt:by_tool", "bt:pick", {"bt:dirt"}},
        {"bt:no_such_node", "", {"bt:no_such_node"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tolvane::get_node_drops(w.core(), c.node, c.tool), c.yield) << c.node;
}

TEST_F(DigTest, RareEntryReplacesThePlainOneUnderMaxItems) {
    std::map<std::string, int> seen;
    // At 1 in 20, 2000 draws give about 100 saplings with a standard deviation near 10. The bounds
    // 40 and 200 lie about six and ten deviations away, so chance alone will hardly break them.
    for (int i = 0; i < 2000; ++i) {
        const auto yield = tolvane::get_node_drops(w.core(), "bt:leaves", "");
        // One entry per draw is what shows that the rare item replaces the plain one instead of
        // joining it. ASSERT stops the test here because yield[0] must not be read from an empty
        // list.
        ASSERT_EQ(yield.size(), 1u);
        ++seen[yield[0]];
    }
    // Has to come before the lookups below: operator[] on the map would insert a missing
    // bt:sapling and raise the size.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen["bt:sapling"], 40);    // about 1 in 20
    EXPECT_LT(seen["bt:sapling"], 200);
}

TEST_F(DigTest, EmptyDropReachesNoInventory) {
    w.set_node({0, 1, 0}, "bt:nodrop");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "air");
    EXPECT_TRUE(w.inventory(alice).is_empty("main"));
    EXPECT_TRUE(w.objects_near({0, 1, 0}, 2).size() <= 1u);   // at most alice herself
}

TEST_F(DigTest, YieldReachesInventoryBeforeRemoval) {
    std::vector<std::string> order;
    // Wraps the drop slot: it notes which node still stands at pos, then hands on to the default
    // handler. Without that call the yield would not reach alice and the inventory check below
    // would fail.
    w.core().handle_node_drops = [&](Pos pos, const std::vector<std::string>& drops, const tolvane::ObjectRef& d) {
        order.push_back("drops while " + w.node(pos).name);
        tolvane::default_handle_node_drops(w.core(), pos, drops, d);
    };
    // n is the node as it was before the dig, while w.node(pos) reads the cell now. The expected
    // "hook bt:noted while air" therefore proves that the hook runs after the removal.
    w.core().register_on_dignode([&](Pos pos, const tolvane::Node& n, const tolvane::ObjectRef& digger) {
        order.push_back("hook " + n.name + " while " + w.node(pos).name + " by " +
                        (digger ? digger->get_player_name() : "nobody"));
    });
    trace().events.clear();
    w.set_node({0, 1, 0}, "bt:noted");
    // The expected event ends in "meta hello", so this note has to reach the after_dig callback
    // although the node itself is dug away.
    w.meta({0, 1, 0}).set_string("note", "hello");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(order, (std::vector<std::string>{"drops while bt:noted", "hook bt:noted while air by alice"}));
    EXPECT_EQ(trace().events, std::vector<std::string>{"after_dig bt:noted (0,1,0) meta hello"});
    EXPECT_TRUE(w.inventory(alice).contains_item("main", ItemStack("bt:noted")));
    EXPECT_TRUE(w.logged(LogLevel::action, "alice digs bt:noted at (0,1,0)"));
}

TEST_F(DigTest, FullInventoryDropsTheYieldAroundTheNode) {
    tolvane::Inventory& inv = w.inventory(alice);
    // The filler is none of the three items the node yields, so no slot can take one by merging.
    for (int i = 0; i < inv.get_size("main"); ++i) inv.set_stack("main", i, ItemStack("bt:core", 99));
    w.set_node({0, 1, 0}, "bt:two_of_three");
    w.dig(alice, {0, 1, 0});
    std::vector<std::string> dropped;
    for (const auto& obj : w.objects_near({0, 1, 0}, 1)) {
        if (auto* item = tolvane::as_item_entity(obj)) {
            dropped.push_back(item->itemstring);
            const Pos p = obj->get_pos();
            // No step runs between the dig and this check, so these are the positions where the
            // items were spawned: within a quarter node of the centre on each axis.
            EXPECT_LE(std::abs(p.x), 0.25);
            EXPECT_LE(std::abs(p.y - 1), 0.25);
            EXPECT_LE(std::abs(p.z), 0.25);
        }
    }
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(dropped, (std::vector<std::string>{"bt:dirt", "bt:sand", "bt:stone"}));
}

TEST_F(DigTest, ToolWearsByTheDigParameters) {
    w.set_node({0, 1, 0}, "bt:stone");
    w.wield(alice, "bt:pick");
    const auto& host = w.host();
    const auto dp = host.get_dig_params({{"cracky", 3}}, host.get_tool_capabilities(ItemStack("bt:pick")));
    // If the expected wear were 0, the last comparison would also pass for a dig that wears
    // nothing.
    ASSERT_GT(dp.wear, 0);
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(w.wielded(alice).name, "bt:pick");
    EXPECT_EQ(w.wielded(alice).wear, dp.wear);
}

TEST_F(CreativeDigTest, CreativeModeDoesNotWear) {
    w.set_node({0, 1, 0}, "bt:stone");
    w.wield(alice, "bt:pick");
    w.dig(alice, {0, 1, 0});
    // Proves that the dig went through; otherwise an unworn pick would say nothing about creative
    // mode.
    EXPECT_EQ(w.node({0, 1, 0}).name, "air");
    EXPECT_EQ(w.wielded(alice).wear, 0);
}

TEST_F(DigTest, AfterUseAnsweringNothingKeepsTheStack) {
    w.set_node({0, 1, 0}, "bt:stone");
    w.wield(alice, "bt:quiet_pick");
    trace().events.clear();
    w.dig(alice, {0, 1, 0});
    // The event shows that the callback ran, so the unchanged stack below comes from its empty
    // answer and not from a skipped call.
    EXPECT_EQ(trace().events, std::vector<std::string>{"after_use"});
    EXPECT_EQ(w.wielded(alice), ItemStack("bt:quiet_pick"));
}

TEST_F(DigTest, CanDigRefusalChangesNothing) {
    int hooks = 0;
    w.core().register_on_dignode([&](Pos, const tolvane::Node&, const tolvane::ObjectRef&) { ++hooks; });
    w.set_node({0, 1, 0}, "bt:locked");
    // A tool that does wear in a normal dig, so that the zero wear below means something.
    w.wield(alice, "bt:pick");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:locked");
    EXPECT_EQ(w.wielded(alice).wear, 0);
    EXPECT_EQ(hooks, 0);
    EXPECT_FALSE(w.inventory(alice).contains_item("main", tolvane::ItemStack("bt:locked")));
    EXPECT_TRUE(w.logged(LogLevel::info, "alice tried to dig bt:locked which is not diggable (0,1,0)"));
}

TEST_F(DigTest, ProtectedNodeIsNotDug) {
    w.core().is_protected = [](Pos, const std::string& name) { return name == "alice"; };
    w.set_node({0, 1, 0}, "bt:stone");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:stone");
    EXPECT_TRUE(w.logged(LogLevel::action, "alice tried to dig bt:stone at protected position (0,1,0)"));
}

TEST_F(DigTest, ReplacedDigSlotReachesEveryNode) {
    int calls = 0;
    // Replaced after the world is built and without handing on to the default. One call and an
    // untouched stone show that the dig goes through the slot as it is now.
    w.core().node_dig = [&](Pos, const tolvane::Node&, const tolvane::ObjectRef&) { ++calls; };
    w.set_node({0, 1, 0}, "bt:stone");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:stone");
}

TEST_F(DigTest, PunchHooksGetCopies) {
    std::vector<std::string> seen;
    w.core().register_on_punchnode([&](Pos p, const tolvane::Node& n, const tolvane::ObjectRef& puncher,
                                       const PointedThing* pt) {
        seen.push_back(n.name + " " + tolvane::pos_to_string(p) + " " + puncher->get_player_name() +
                       (pt ? " pointed" : " none"));
    });
    // Calls the slot directly, and the test places no node there: the name in the hook comes from
    // the argument. The pointed thing may be null, so a hook has to test it before use.
    w.core().node_punch({0, 1, 0}, tolvane::Node{"bt:stone", 0, 0}, alice, nullptr);
    const PointedThing pt = PointedThing::node({0, 1, 0}, {0, 2, 0});
    w.core().node_punch({0, 1, 0}, tolvane::Node{"bt:stone", 0, 0}, alice, &pt);
    EXPECT_EQ(seen, (std::vector<std::string>{"bt:stone (0,1,0) alice none", "bt:stone (0,1,0) alice pointed"}));
}

TEST_F(DigTest, EatingTakesOneAndHeals) {
    // Health is not reset between the two halves: 10 becomes 12 after the first apple and 14 after
    // the second.
    alice->set_hp(10);
    w.wield(alice, "bt:apple");
    w.use(alice, PointedThing{});
    EXPECT_EQ(alice->get_hp(), 12);
    // The last item eaten: the replacement takes its place.
    EXPECT_EQ(w.wielded(alice), ItemStack("bt:core"));

    w.wield(alice, "bt:apple 3");
    w.use(alice, PointedThing{});
    EXPECT_EQ(alice->get_hp(), 14);
    // Not the last one: no room for the replacement, and it is lost.
    EXPECT_EQ(w.wielded(alice), ItemStack("bt:apple", 2));
    EXPECT_FALSE(w.inventory(alice).contains_item("main", ItemStack("bt:core")));
}

TEST_F(DigTest, EatHookReplacesTheWholeEatingAction) {
    std::vector<int> seen;
    w.core().register_on_item_eat([&](int hp, const std::optional<std::string>& replace, ItemStack& stack,
                                      const tolvane::ObjectRef&, const PointedThing&) {
        seen.push_back(hp);
        EXPECT_EQ(replace, std::optional<std::string>("bt:core"));
        // Answers with one more than it was given, 3 to 4. The wielded stack takes that value and
        // health stays at 10, so the default neither heals nor takes an apple once a hook has
        // answered.
        return tolvane::Core::stack_value(ItemStack(stack.name, stack.count + 1));
    });
    alice->set_hp(10);
    w.wield(alice, "bt:apple 3");
    w.use(alice, PointedThing{});
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(alice->get_hp(), 10);
    EXPECT_EQ(w.wielded(alice), ItemStack("bt:apple", 4));
}

}  // namespace
}  // namespace building_test
