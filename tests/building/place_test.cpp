// Placing nodes: orientation, the refusals in their order, buildable_to
// targets, right-click actions and the place hooks.

#include <gtest/gtest.h>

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

// Drives node placement and item dropping as a player would, on a 7 by 7 stone floor with alice
// standing at its -z edge and looking towards +z. Most tests set up a few nodes, put a stack in
// her hand and aim at a node through one of its faces. They then compare the resulting node, the
// log lines and the count left in the stack, since a refused placement must change neither world
// nor stack. Explicit param2 and the two ways of dropping are tested by calling the core directly.
class PlaceTest : public ::testing::Test {
protected:
    PlaceTest() : w(options()) {
        w.fill({-3, 0, -3}, {3, 0, 3}, "bt:stone");
        alice = w.add_player("alice", {0.5, 1, -3}, {0, 0, 1});
    }
    // Places the wielded stack aiming at `under` through its face towards `above`.
    void place(Pos under, Pos above) { w.place(alice, PointedThing::node(under, above)); }
    test::WorldFixture w;
    tolvane::ObjectRef alice;
};

TEST_F(PlaceTest, WallmountedNodesFaceTheirSupport) {
    w.set_node({0, 3, 0}, "bt:stone");
    w.set_node({-2, 1, 0}, "bt:stone");
    struct Case {
        const char* what;
        Pos under, above;
        int param2;
    };
    // The value follows the direction from the new node to the one it was placed against. On the
    // wall that is (-2,1,0) - (-1,1,0) = (-1,0,0), which gives 3.
    const Case cases[] = {
        {"floor", {0, 0, 0}, {0, 1, 0}, 1},
        {"ceiling", {0, 3, 0}, {0, 2, 0}, 0},
        {"wall on -x", {-2, 1, 0}, {-1, 1, 0}, 3},
    };
    for (const Case& c : cases) {
        // A fresh stack of 3 for each case, so a successful placement leaves 2.
        w.wield(alice, "bt:torch 3");
        place(c.under, c.above);
        const tolvane::Node n = w.node(c.above);
        EXPECT_EQ(n.name, "bt:torch") << c.what;
        EXPECT_EQ(n.param2, c.param2) << c.what;
        EXPECT_EQ(w.wielded(alice).count, 2) << c.what;
    }
}

TEST_F(PlaceTest, FacedirFollowsThePlacersPosition) {
    w.wield(alice, "bt:chair");
    place({0, 0, 0}, {0, 1, 0});   // alice stands at smaller z: the node faces +z
    EXPECT_EQ(w.node({0, 1, 0}).param2, 0);
    EXPECT_TRUE(w.logged(LogLevel::action, "facedir: 0"));

    // Only her position is changed here, not where she looks. From (3,1,2) to the target (0,1,2)
    // the direction is (-3,0,0), which is facedir 3.
    alice->set_pos({3, 1, 2});     // east of the target: facing -x
    w.wield(alice, "bt:chair");
    place({0, 0, 2}, {0, 1, 2});
    EXPECT_EQ(w.node({0, 1, 2}).param2, 3);
}

TEST_F(PlaceTest, ExplicitParam2ZeroIsKept) {
    // From here her position alone would give facedir 3, so a result of 0 can only come from the
    // explicit argument.
    alice->set_pos({3, 1, 0});
    ItemStack stack("bt:chair", 2);
    auto result = w.core().item_place_node(stack, alice, PointedThing::node({0, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(result.success, std::optional<bool>(true));
    EXPECT_EQ(result.stack.count, 1);
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:chair");
    EXPECT_EQ(w.node({0, 1, 0}).param2, 0);
    // No facedir is worked out when param2 is given, so this line must be absent.
    EXPECT_FALSE(w.logged(LogLevel::action, "facedir:"));
}

TEST_F(PlaceTest, RefusalsLogWhyAndKeepTheStack) {
    struct Case {
        const char* what;
        std::function<void(test::WorldFixture&)> setup;
        const char* item;
        Pos under, above;
        LogLevel level;
        const char* line;
    };
    std::vector<Pos> violations;
    // The cases share one world and run in this order, so each setup stays in force for those
    // after it. The protection covers only alice at (1,1,1) and does not disturb the flower case
    // at (1,2,0).
    const Case cases[] = {
        {"unloaded", [](test::WorldFixture& f) { f.unload({0, 1, 40}); }, "bt:stone", {0, 0, 40}, {0, 1, 40},
         LogLevel::info, "alice tried to place node in unloaded position (0,1,40)"},
        {"nothing buildable", [](test::WorldFixture& f) { f.set_node({0, 1, 0}, "bt:stone"); }, "bt:dirt",
         {0, 0, 0}, {0, 1, 0}, LogLevel::info,
         "alice tried to place node in invalid position (0,1,0), replacing bt:stone"},
        {"protected",
         [&violations](test::WorldFixture& f) {
             f.core().is_protected = [](Pos p, const std::string& name) {
                 return name == "alice" && p == Pos{1, 1, 1};
             };
             f.core().register_on_protection_violation(
                 [&violations](Pos p, const std::string&) { violations.push_back(p); });
         },
         "bt:dirt", {1, 0, 1}, {1, 1, 1}, LogLevel::action, "alice tried to place bt:dirt at protected position (1,1,1)"},
        {"attachment impossible", [](test::WorldFixture& f) { f.set_node({2, 2, 0}, "bt:stone"); }, "bt:flower",
         {2, 2, 0}, {1, 2, 0}, LogLevel::action, "attached node bt:flower can not be placed at (1,2,0)"},
    };
    for (const Case& c : cases) {
        c.setup(w);
        // Clearing after the setup leaves only lines written by the placement itself. The last
        // case's lines survive the loop, and the final check below relies on that.
        w.clear_log();
        const tolvane::Node before = w.node(c.above);
        w.wield(alice, std::string(c.item) + " 5");
        place(c.under, c.above);
        EXPECT_TRUE(w.logged(c.level, c.line)) << c.what;
        EXPECT_EQ(w.wielded(alice).count, 5) << c.what;
        EXPECT_EQ(w.node(c.above).name, before.name) << c.what;
    }
    // Exactly one violation over the whole loop: the other refusals must not call the handler.
    EXPECT_EQ(violations, std::vector<Pos>{Pos(1, 1, 1)});
    // The attachment test comes after the placement was announced.
    EXPECT_TRUE(w.logged(LogLevel::action, "alice places node bt:flower at (1,2,0)"));
}

TEST_F(PlaceTest, BuildableToUnderIsReplaced) {
    w.set_node({0, 1, 0}, "bt:snow");
    w.wield(alice, "bt:stone");
    // The snow gives way, so the stone goes into the position pointed at and the one above it
    // stays empty.
    place({0, 1, 0}, {0, 2, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:stone");
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
    EXPECT_TRUE(w.logged(LogLevel::info, "node under is buildable to"));
    EXPECT_TRUE(w.wielded(alice).empty());
}

TEST_F(PlaceTest, RightclickRunsInsteadOfPlacingUnlessSneaking) {
    w.set_node({0, 1, 0}, "bt:clicker");
    // Events from setting up the node are dropped, so the trace shows only what the click causes.
    trace().events.clear();
    w.wield(alice, "bt:stone 5");
    place({0, 1, 0}, {0, 2, 0});
    EXPECT_TRUE(trace().has("rightclick bt:clicker (0,1,0) with bt:stone 5"));
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
    EXPECT_EQ(w.wielded(alice).count, 5);

    tolvane::PlayerControls sneak;
    sneak.sneak = true;
    w.press(alice, sneak);
    trace().events.clear();
    place({0, 1, 0}, {0, 2, 0});
    // With sneak held the node's right-click action must not run at all, and the stone is placed
    // on top, taking the count from 5 to 4.
    EXPECT_TRUE(trace().events.empty());
    EXPECT_EQ(w.node({0, 2, 0}).name, "bt:stone");
    EXPECT_EQ(w.wielded(alice).count, 4);
}

TEST_F(PlaceTest, PlaceHookThatAnswersTrueKeepsTheItem) {
    std::vector<std::string> seen;
    // The hook runs after the node is set but before an item is taken, so it sees the full stack
    // of 3. Its true answer then leaves that count alone.
    w.core().register_on_placenode([&seen](Pos p, const tolvane::Node& n, const tolvane::ObjectRef& placer,
                                           const tolvane::Node& old, ItemStack& stack, const PointedThing&) {
        seen.push_back(n.name + " " + tolvane::pos_to_string(p) + " over " + old.name + " by " +
                       placer->get_player_name() + " from " + stack.to_string());
        return tolvane::Value(true);
    });
    w.wield(alice, "bt:sand 3");
    place({0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(seen, std::vector<std::string>{"bt:sand (0,1,0) over air by alice from bt:sand 3"});
    EXPECT_EQ(w.wielded(alice).count, 3);
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:sand");   // resting on stone, it stays
}

TEST_F(PlaceTest, MoreOfALeveledLiquidRaisesItsLevel) {
    w.set_node({0, 1, 0}, "bt:goo", 8);
    w.wield(alice, "bt:goo");
    // The target already holds the same liquid, so the placement adds to it: 8 + 8 = 16.
    place({0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:goo");
    EXPECT_EQ(w.host().get_node_level({0, 1, 0}), 16);
}

TEST_F(PlaceTest, DropWithSneakThrowsOneItem) {
    tolvane::PlayerControls sneak;
    sneak.sneak = true;
    w.press(alice, sneak);
    ItemStack stack("bt:core", 10);
    const ItemStack kept = w.core().item_drop(stack, alice, {0, 5, 0});
    EXPECT_EQ(kept.count, 9);
    // The item appears 1.2 above the given position. No step has run, so it has not moved and a
    // radius of 0.1 finds it.
    const auto objects = w.objects_near({0, 6.2, 0}, 0.1);
    ASSERT_EQ(objects.size(), 1u);
    auto* item = tolvane::as_item_entity(objects[0]);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemstring, "bt:core");
    const Pos v = objects[0]->get_velocity();   // look direction (0, 0, 1) times 2, plus 2 up
    EXPECT_NEAR(v.x, 0, 1e-9);
    EXPECT_NEAR(v.y, 2, 1e-9);
    EXPECT_NEAR(v.z, 2, 1e-9);
}

TEST_F(PlaceTest, ItemPlaceObjectDropsOneInFrontOfTheFace) {
    ItemStack stack("bt:core", 3);
    const ItemStack left = w.core().item_place_object(stack, alice, PointedThing::node({0, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(left.count, 2);
    // The dropped item starts at the centre of the position in front of the face, and is looked up
    // before it can fall.
    ASSERT_EQ(w.objects_near({0, 1, 0}, 0.1).size(), 1u);
}

}  // namespace
}  // namespace building_test
