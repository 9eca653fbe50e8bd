// Falling nodes land where the ground is; attached nodes break when their
// support goes.

#include <gtest/gtest.h>

#include "builtin/game/core.h"
#include "builtin/game/falling.h"
#include "builtin/game/item_entity.h"
#include "tests/building/test_package.h"

namespace building_test {
namespace {

using tolvane::ItemStack;
using tolvane::Pos;
using tolvane::PointedThing;

// Lets nodes fall, land or break over a stone floor at y = 0, so that a node at y = 1 rests on the
// ground. Tests lay out nodes, start the support check by digging, placing or calling update, and
// then step the world while falling nodes travel as entities. Results are read back as nodes in
// cells and as items lying nearby. What is checked before any step has to have happened within the
// triggering call itself.
class FallingTest : public ::testing::Test {
protected:
    FallingTest() : w(options()) {
        w.fill({-3, 0, -3}, {3, 0, 3}, "bt:stone");
        alice = w.add_player("alice", {0.5, 1, -3}, {0, 0, 1});
    }
    // The search reaches 20 nodes around (0, 5, 0), which covers the whole floor and the heights
    // used here, so 0 means that nothing is in flight.
    int falling_objects() {
        int n = 0;
        for (const auto& o : w.objects_near({0, 5, 0}, 20))
            if (dynamic_cast<tolvane::FallingNodeEntity*>(o->get_entity())) ++n;
        return n;
    }
    // Sorted so that comparisons do not depend on the order in which objects are found; duplicates
    // are kept, so counts matter.
    std::vector<std::string> items_near(Pos p, double r) {
        std::vector<std::string> out;
        for (const auto& o : w.objects_near(p, r))
            if (auto* item = tolvane::as_item_entity(o)) out.push_back(item->itemstring);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Takes the position by value because nodeupdate writes the rounded position back into its
    // argument.
    void update(Pos p) { tolvane::nodeupdate(w.core(), p); }
    test::WorldFixture w;
    tolvane::ObjectRef alice;
};

TEST_F(FallingTest, ColumnFollowsOneByOneAfterTheGroundIsDug) {
    w.set_node({0, 1, 0}, "bt:dirt");
    for (int y = 2; y <= 4; ++y) w.set_node({0, double(y), 0}, "bt:sand");
    w.dig(alice, {0, 1, 0});
    // The sand above waits 0.1 seconds before it falls.
    EXPECT_EQ(w.node({0, 2, 0}).name, "bt:sand");
    EXPECT_EQ(falling_objects(), 0);
    // Three steps of 0.05 seconds make 0.15, just past the wait. By then the lowest sand has left
    // its cell, and the single entity shows that the column does not fall as one piece.
    w.step(3);
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
    EXPECT_EQ(falling_objects(), 1);
    w.step(200);
    EXPECT_EQ(falling_objects(), 0);
    for (int y = 1; y <= 3; ++y) EXPECT_EQ(w.node({0, double(y), 0}).name, "bt:sand") << y;
    EXPECT_EQ(w.node({0, 4, 0}).name, "air");
}

TEST_F(FallingTest, SandPlacedOverAirFallsAtOnce) {
    w.set_node({2, 5, 0}, "bt:stone");
    w.wield(alice, "bt:sand");
    // The stone at (2, 5, 0) is just something to place against; the sand goes to (1, 5, 0), with
    // air below. It is an entity before any step runs, unlike sand over a dug cell, which waits.
    w.place(alice, PointedThing::node({2, 5, 0}, {1, 5, 0}));
    EXPECT_EQ(w.node({1, 5, 0}).name, "air");
    EXPECT_EQ(falling_objects(), 1);
    w.step(100);
    EXPECT_EQ(w.node({1, 1, 0}).name, "bt:sand");
    EXPECT_EQ(falling_objects(), 0);
}

TEST_F(FallingTest, SandSinksIntoWaterButFloatingNodesStay) {
    w.set_node({0, 1, 0}, "bt:water");
    w.set_node({0, 2, 0}, "bt:pumice");
    update({0, 2, 0});
    w.step(10);
    EXPECT_EQ(w.node({0, 2, 0}).name, "bt:pumice");

    w.set_node({1, 1, 0}, "bt:water");
    // Starts with an air gap at y = 2, so the sand first falls and then has to take the water's
    // cell at y = 1 instead of stopping on top of it.
    w.set_node({1, 3, 0}, "bt:sand");
    update({1, 3, 0});
    w.step(100);
    EXPECT_EQ(w.node({1, 1, 0}).name, "bt:sand");
    EXPECT_EQ(w.node({1, 3, 0}).name, "air");
    EXPECT_TRUE(items_near({1, 1, 0}, 2).empty());   // water gives no yield
}

TEST_F(FallingTest, BuildableToGroundGivesWay) {
    w.set_node({0, 1, 0}, "bt:snow");
    w.set_node({0, 4, 0}, "bt:sand");
    update({0, 4, 0});
    w.step(100);
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:sand");
    // Sand that had come to rest on the snow would be in this cell; air here shows that it took
    // the snow's own place.
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
    EXPECT_TRUE(items_near({0, 1, 0}, 3).empty());   // buildable_to nodes leave nothing
}

TEST_F(FallingTest, LandingOnATorchsSupportBreaksTheTorch) {
    std::vector<std::string> hooks;
    // No player causes this break, so digger is null and has to be tested before use.
    w.core().register_on_dignode([&](Pos p, const tolvane::Node& n, const tolvane::ObjectRef& digger) {
        hooks.push_back(n.name + " " + tolvane::pos_to_string(p) + (digger ? " by someone" : " by nobody"));
    });
    w.set_node({0, 1, 0}, "bt:torch", 1);
    w.set_node({0, 3, 0}, "bt:sand");
    update({0, 3, 0});
    w.step(100);
    EXPECT_EQ(w.node({0, 1, 0}).name, "bt:sand");
    // The torch ends up as the item and the sand as the node, not the other way round.
    EXPECT_EQ(items_near({0, 1, 0}, 1.5), std::vector<std::string>{"bt:torch"});
    EXPECT_EQ(hooks, std::vector<std::string>{"bt:torch (0,1,0) by nobody"});
}

TEST_F(FallingTest, AttachedNodesBreakInAChainAtOnce) {
    w.set_node({0, 1, 0}, "bt:stone");
    w.set_node({1, 1, 0}, "bt:torch", 3);   // held by the node at x - 1
    // Each of these stands on the node below it, so the break has to travel upwards: stone, post,
    // post, flower. No step follows the dig, so the whole chain has to finish inside that call.
    w.set_node({0, 2, 0}, "bt:post");
    w.set_node({0, 3, 0}, "bt:post");
    w.set_node({0, 4, 0}, "bt:flower");
    w.set_node({-1, 1, 0}, "bt:torch", 2);  // held by the node at x + 1
    w.dig(alice, {0, 1, 0});
    for (Pos p : {Pos{1, 1, 0}, Pos{-1, 1, 0}, Pos{0, 2, 0}, Pos{0, 3, 0}, Pos{0, 4, 0}})
        EXPECT_EQ(w.node(p).name, "air") << tolvane::pos_to_string(p);
    EXPECT_EQ(items_near({0, 2.5, 0}, 3),
              (std::vector<std::string>{"bt:flower", "bt:post", "bt:post", "bt:torch", "bt:torch"}));
}

TEST_F(FallingTest, TheSupportTestNeverWaitsEvenForANodeThatWouldFallLater) {
    w.set_node({0, 1, 0}, "bt:stone");
    w.set_node({0, 2, 0}, "bt:loose_post");
    // The post above is a neighbour of the dug cell: its fall would wait
    // 0.1 seconds, but losing its support breaks it at once.
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(w.node({0, 2, 0}).name, "air");
    EXPECT_EQ(items_near({0, 2, 0}, 1.5), std::vector<std::string>{"bt:loose_post"});
    // Ten steps outlast the 0.1 second wait. A fall still pending must find the cell empty and
    // produce neither an entity nor a second item.
    w.step(10);
    EXPECT_EQ(falling_objects(), 0);
    EXPECT_EQ(items_near({0, 2, 0}, 3).size(), 1u);
}

TEST_F(FallingTest, SupportTestFollowsWallmountedParam2) {
    // Two cells above the position tested in the table, so a torch there that hangs from above
    // finds air at y = 2. The last check moves up to y = 2, where the same torch is held by this
    // stone.
    w.set_node({0, 3, 0}, "bt:stone");
    struct Case {
        tolvane::Node node;
        bool held;
    };
    const Case cases[] = {
        {{"bt:torch", 0, 0}, false},   // support above (0, 2, 0): air
        {{"bt:torch", 0, 1}, true},    // below: stone floor
        {{"bt:flower", 0, 0}, true},   // not wallmounted: below
        {{"bt:torch", 0, 7}, false},   // an odd value: its own cell (air)
    };
    for (const Case& c : cases)
        EXPECT_EQ(tolvane::check_attached_node(w.core(), {0, 1, 0}, c.node), c.held) << int(c.node.param2);
    EXPECT_TRUE(tolvane::check_attached_node(w.core(), {0, 2, 0}, {"bt:torch", 0, 0}));
}

TEST_F(FallingTest, ReloadedFallingNodeKeepsOnlyItsName) {
    auto obj = tolvane::spawn_falling_node(w.core(), {0, 5, 0}, {{"bt:chair", 0, 3}, std::nullopt});
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->get_entity()->get_staticdata(), "bt:chair");
    // Removed before it can land; otherwise it would fall down the same column as the entity
    // created next.
    obj->remove();

    // Recreates the entity from the saved string alone. The chair was first spawned with param2 3
    // but lands with 0, because the string carries just the name.
    w.host().add_entity({0, 5, 0}, "__builtin:falling_node", "bt:chair");
    w.step(100);
    EXPECT_EQ(w.node({0, 1, 0}), (tolvane::Node{"bt:chair", 0, 0}));
}

TEST_F(FallingTest, NodeupdateRoundsTheCallersPosition) {
    // Covers both directions of rounding: 0.4 goes to 0, the half in 1.5 goes up to 2, and -0.6
    // goes to -1, where truncation would give 0.
    Pos p{0.4, 1.5, -0.6};
    tolvane::nodeupdate(w.core(), p);
    EXPECT_EQ(p, (Pos{0, 2, -1}));
}

}  // namespace
}  // namespace building_test
