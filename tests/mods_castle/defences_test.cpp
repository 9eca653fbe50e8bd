// Doors, jail bars and the rope box, driven through placing and digging.
#include "tests/mods_castle/castle_world.h"

namespace castle_test {
namespace {

using tolvane::PointedThing;

// ------------------------------------------------------------------ doors

class DoorTest : public ::testing::Test {
protected:
    // Lays a floor of 7 by 7 stones at y 0, so a door placed on it has its lower half at y 1 and
    // its upper half at y 2.
    void SetUp() override {
        w.fill({-3, 0, -3}, {3, 0, 3}, "default:stone");
        alice = w.add_player("alice", {0, 1, -2});
        bob = w.add_player("bob", {0, 1, -3});
    }
    // Empties the hand first: with an item in it, the same call could place that item. The second
    // position is the free node on the -Z side, the side both players stand on. Whatever the
    // player held is replaced, so take up a tool again afterwards.
    void right_click(const ObjectRef& who, Pos p) {
        w.wield(who, "");
        w.place(who, PointedThing::node(p, Pos{p.x, p.y, p.z - 1}));
    }
    test::WorldFixture w{castle_options()};
    ObjectRef alice, bob;
};

// Runs both doors through the same steps in one world. The middle part of the node name tells the
// half, b below and t above; the last number changes from 1 to 2 when the door opens and back when
// it shuts.
TEST_F(DoorTest, OnlyThePlacerOpensAndShutsIt) {
    for (const std::string& door : {std::string("castle:oak_door"), std::string("castle:jail_door")}) {
        SCOPED_TRACE(door);
        w.wield(alice, door);
        w.place_on(alice, {0, 0, 0});
        // Both halves are ASSERTs, since every later step clicks or digs them.
        ASSERT_EQ(w.node({0, 1, 0}).name, door + "_b_1");
        ASSERT_EQ(w.node({0, 2, 0}).name, door + "_t_1");
        EXPECT_TRUE(w.wielded(alice).empty());

        // Bob tries the door twice, here while it is shut and again once it is open, because he
        // may neither open nor shut it.
        right_click(bob, {0, 1, 0});
        EXPECT_EQ(w.node({0, 1, 0}).name, door + "_b_1");
        right_click(alice, {0, 2, 0});   // either half opens both
        EXPECT_EQ(w.node({0, 1, 0}).name, door + "_b_2");
        EXPECT_EQ(w.node({0, 2, 0}).name, door + "_t_2");
        right_click(bob, {0, 1, 0});
        EXPECT_EQ(w.node({0, 1, 0}).name, door + "_b_2");
        right_click(alice, {0, 1, 0});
        EXPECT_EQ(w.node({0, 1, 0}).name, door + "_b_1");
        EXPECT_EQ(w.node({0, 2, 0}).name, door + "_t_1");

        // Breaking one half takes both, and gives back one door.
        w.wield(alice, door == "castle:oak_door" ? "default:axe_steel" : "default:pick_steel");
        w.dig(alice, {0, 2, 0});
        EXPECT_EQ(w.node({0, 1, 0}).name, "air");
        EXPECT_EQ(w.node({0, 2, 0}).name, "air");
        // Two nodes vanish but only one item may come back, or every placing and digging would
        // double the door.
        EXPECT_EQ(count_of(w.inventory(alice).get_list("main"), door), 1);
        // Clears the list so that the next door starts with an empty inventory, as this one did.
        w.inventory(alice).set_list("main", {});
    }
}

// Only y 2 is blocked. The lower node is free, yet it must stay air and the door must stay in
// hand, so no half door is left standing and nothing is lost.
TEST_F(DoorTest, RefusesToPlaceWithoutRoomForTheUpperHalf) {
    w.set_node({0, 2, 0}, "default:stone");
    w.wield(alice, "castle:oak_door");
    w.place_on(alice, {0, 0, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "air");
    EXPECT_EQ(w.wielded(alice).name, "castle:oak_door");
}

// -------------------------------------------------------------- jail bars

TEST(JailbarsTest, ABarConnectsTowardWalkableNeighboursOnly) {
    test::WorldFixture w{castle_options()};
    w.set_node({0, 0, 0}, "default:stone");
    ObjectRef alice = w.add_player("alice", {0, 1, -4});
    // Neighbours +X, +Z, -X, -Z of the bar at (0, 1, 0), and the shape it takes.
    struct Case {
        const char* what;
        std::vector<std::string> around;
        // The sum of the arms that connect: 1 for +X, 2 for +Z, 4 for -X and 8 for -Z. With no
        // neighbour to connect to, the bar takes 15, all four arms.
        int shape;
    };
    // In the water case only the glass on -Z counts, which gives 8. In the lava case the stones on
    // +Z and -X give 2 + 4 = 6.
    const std::vector<Case> cases = {
        {"air all round", {"air", "air", "air", "air"}, 15},
        {"stone on +X", {"default:stone", "air", "air", "air"}, 1},
        {"stone on both X sides", {"default:stone", "air", "default:stone", "air"}, 5},
        {"water and a flower", {"default:water_source", "default:junglegrass", "air", "default:glass"}, 8},
        {"lava beside stone", {"default:lava_source", "default:stone", "default:stone", "air"}, 6},
    };
    const Pos bar{0, 1, 0};
    // The same order as the strings in Case::around and as the bits of the shape; changing one
    // order means changing all three.
    const std::vector<Pos> around = {{1, 1, 0}, {0, 1, 1}, {-1, 1, 0}, {0, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the bar of the case before, so that the placement below has a free node and the
        // shape is worked out anew from the new neighbours.
        w.set_node(bar, "air");
        for (std::size_t i = 0; i < 4; ++i) w.set_node(around[i], c.around[i]);
        w.wield(alice, "castle:jailbars");
        w.place_on(alice, {0, 0, 0});
        EXPECT_EQ(w.node(bar).name, "castle:jailbars_" + std::to_string(c.shape));
    }
}

TEST(JailbarsTest, ARowBetweenWallsBecomesStraightAndReshapesWhenDug) {
    test::WorldFixture w{castle_options()};
    w.fill({-3, 0, 0}, {3, 0, 0}, "default:stone");
    w.set_node({-2, 1, 0}, "default:stone");
    w.set_node({2, 1, 0}, "default:stone");
    ObjectRef alice = w.add_player("alice", {0, 1, -4});
    // Places from left to right. The first bar has only the wall on its -X side and would stay at
    // 4, so a final 5 shows that a new bar also reshapes the one beside it.
    for (int x = -1; x <= 1; ++x) {
        // Each placement uses up the bar in hand, so the next turn takes a new one.
        w.wield(alice, "castle:jailbars");
        w.place_on(alice, {double(x), 0, 0});
    }
    for (int x = -1; x <= 1; ++x) EXPECT_EQ(w.node({double(x), 1, 0}).name, "castle:jailbars_5") << x;

    w.wield(alice, "default:pick_steel");
    w.dig(alice, {0, 1, 0});
    EXPECT_EQ(w.node({0, 1, 0}).name, "air");
    // With the middle bar gone, the left one keeps only -X (4) and the right one only +X (1).
    EXPECT_EQ(w.node({-1, 1, 0}).name, "castle:jailbars_4");   // only the arm toward the wall
    EXPECT_EQ(w.node({1, 1, 0}).name, "castle:jailbars_1");
    // The dug node was castle:jailbars_5, but the player gets the plain item.
    EXPECT_EQ(count_of(w.inventory(alice).get_list("main"), "castle:jailbars"), 1);
}

// ----------------------------------------------------------------- rope

TEST(RopeBoxTest, LetsRopeDownToTheGroundAndTakesItAllBack) {
    test::WorldFixture w{castle_options()};
    w.set_node({0, 0, 0}, "default:water_source");   // the rope stops above water
    w.set_node({0, 11, 0}, "default:stone");
    ObjectRef alice = w.add_player("alice", {0, 12, -3});
    w.wield(alice, "castle:ropebox");
    // The first position is the ledge that is pointed at, the second the free node below it, where
    // the box goes.
    w.place(alice, PointedThing::node({0, 11, 0}, {0, 10, 0}));   // under the ledge
    ASSERT_EQ(w.node({0, 10, 0}).name, "castle:ropebox");
    // Serves as a control: the node below it must still be air after the same time.
    w.set_node({3, 10, 0}, "castle:ropes");   // plain rope never grows

    // 240 steps of 0.05. By then the rope has to fill all nine nodes from y 9 down to y 1.
    w.step(12 * 20, 0.05);   // 12 seconds
    for (int y = 1; y <= 9; ++y) EXPECT_EQ(w.node({0, double(y), 0}).name, "castle:box_rope") << y;
    EXPECT_EQ(w.node({0, 0, 0}).name, "default:water_source");
    EXPECT_EQ(w.node({3, 9, 0}).name, "air");

    w.wield(alice, "default:axe_steel");
    // Only the box is dug; the rope under it has to go along with it, down to the last node.
    w.dig(alice, {0, 10, 0});
    for (int y = 1; y <= 10; ++y) EXPECT_EQ(w.node({0, double(y), 0}).name, "air") << y;
}

TEST(RopeBoxTest, WaitsAtAnUnloadedBlockAndGrowsOnWhenItLoads) {
    test::WorldFixture w{castle_options()};
    w.set_node({0, 17, 0}, "castle:ropebox");   // the block of y 16..31; y 15 lies in the next one down
    w.add_player("watcher", {0, 17, -3});         // keeps the blocks around active
    // Takes away the block right below the rope's next step, so the rope can reach y 16 but has no
    // loaded node to grow into.
    w.unload({0, 15, 0});
    w.step(4 * 20, 0.05);
    EXPECT_EQ(w.node({0, 16, 0}).name, "castle:box_rope");
    w.load({0, 15, 0});
    // Loading alone changes nothing: no rope was written ahead while the block was away. It
    // appears only after more time has passed, which shows that the growth was waiting and had not
    // stopped for good.
    EXPECT_EQ(w.node({0, 15, 0}).name, "air");
    w.step(4 * 20, 0.05);
    EXPECT_EQ(w.node({0, 15, 0}).name, "castle:box_rope");
}

}  // namespace
}  // namespace castle_test
