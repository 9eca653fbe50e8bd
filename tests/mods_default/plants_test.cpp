// Leaves, columns of cactus and papyrus, snow, grass stages, the apple and trunks.
#include <gtest/gtest.h>

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

// Digs, places and uses plant and ground nodes in a test world, then reads back the nodes, the
// player's stacks and her health. gtest builds a new fixture for each test, so cells and inventory
// start fresh there but carry over between the rounds of a loop inside one. world.set writes a
// cell straight into the map, while world.place_on and world.dig act for alice, and several tests
// rest on that difference. The direct calls to node_dig, on_use and on_place reach cases the
// helpers do not express, such as a missing digger or a side face.
class PlantTest : public ::testing::Test {
protected:
    void SetUp() override { alice = world.join("alice"); }
    // One fixed column at x = 3, z = 3, so a test names its cells by height alone.
    Pos at(double y) { return Pos{3, y, 3}; }
    DefaultWorld world;
    ObjectRef alice;
};

TEST_F(PlantTest, DiggingLeavesYieldsOneItemEitherSaplingOrLeaf) {
    const std::pair<const char*, const char*> kinds[] = {{"default:leaves", "default:sapling"},
                                                         {"default:pine_needles", "default:pine_sapling"}};
    for (const auto& [leaf, sapling] : kinds) {
        SCOPED_TRACE(leaf);
        const int digs = 200;
        for (int i = 0; i < digs; ++i) {
            // The previous dig left air, so the leaf has to be set again for each round.
            world.set(at(20), leaf);
            world.dig(at(20), alice);
            ASSERT_EQ(world.name_at(at(20)), "air");
        }
        const int saplings = world.count_in(alice, sapling);
        const int leaves = world.count_in(alice, leaf);
        // Both counts together must equal the 200 digs, so a dig that gave nothing, or both items,
        // would upset the sum.
        EXPECT_EQ(saplings + leaves, digs);
        // One in twenty on average; the seed is fixed, the bounds are wide.
        EXPECT_GT(saplings, 0);
        // At one in twenty, 200 digs give about 10 saplings, well inside the range from 1 to 29.
        EXPECT_LT(saplings, 30);
        // Swaps in as many default stacks as the list has slots, which empties it without changing
        // its size, so the second kind starts with full room.
        alice->get_inventory()->set_list("main", std::vector<ItemStack>(alice->get_inventory()->get_size("main")));
    }
}

TEST_F(PlantTest, LeavesPlacedByHandAreMarkedAndGeneratedOnesAreNot) {
    world.set(at(10), "default:dirt");
    alice->set_wielded_item(ItemStack("default:jungleleaves", 3));
    world.place_on(alice, at(10));
    EXPECT_EQ(world.host().get_node(at(11)).name, "default:jungleleaves");
    EXPECT_EQ(world.host().get_node(at(11)).param2, 1);
    EXPECT_EQ(alice->get_wielded_item().count, 2);

    // Set straight into the map, with no player placing it, so param2 stays 0 where the leaf
    // placed by hand got 1.
    world.set(at(12), "default:jungleleaves");
    EXPECT_EQ(world.host().get_node(at(12)).param2, 0);
}

TEST_F(PlantTest, DiggingTheBottomOfAColumnDigsEverythingAboveForTheDigger) {
    world.set(at(0), "default:sand");
    for (int y = 1; y <= 3; ++y) world.set(at(y), "default:cactus");
    world.dig(at(1), alice);
    for (int y = 1; y <= 3; ++y) EXPECT_EQ(world.name_at(at(y)), "air") << y;
    // One cactus from the cell that was dug and two from the cells above it, all credited to
    // alice.
    EXPECT_EQ(world.count_in(alice, "default:cactus"), 3);
}

TEST_F(PlantTest, WithoutADiggerOnlyTheDugCellGoes) {
    for (int y = 1; y <= 3; ++y) world.set(at(y), "default:cactus");
    // Calls node_dig itself so that the digger can be null; the climb up the column depends on
    // having one.
    world.core().node_dig(at(1), world.host().get_node(at(1)), nullptr);
    EXPECT_EQ(world.name_at(at(1)), "air");
    EXPECT_EQ(world.name_at(at(2)), "default:cactus");
    EXPECT_EQ(world.name_at(at(3)), "default:cactus");
}

TEST_F(PlantTest, DiggingMidPapyrusLeavesTheCellsBelow) {
    for (int y = 1; y <= 4; ++y) world.set(at(y), "default:papyrus");
    // A different node on top of the column shows that the upward dig stops where the papyrus
    // ends.
    world.set(at(5), "default:dirt");
    world.dig(at(2), alice);
    EXPECT_EQ(world.name_at(at(1)), "default:papyrus");
    for (int y = 2; y <= 4; ++y) EXPECT_EQ(world.name_at(at(y)), "air") << y;
    EXPECT_EQ(world.name_at(at(5)), "default:dirt");
    EXPECT_EQ(world.count_in(alice, "default:papyrus"), 3);
}

TEST_F(PlantTest, SnowTurnsOnlyGrassBelowIntoSnowCoveredDirt) {
    const std::pair<const char*, const char*> cases[] = {
        {"default:dirt_with_grass", "default:dirt_with_snow"},
        {"default:dirt", "default:dirt"},
        {"default:dirt_with_dry_grass", "default:dirt_with_dry_grass"},
    };
    double x = 0;
    for (const auto& [below, after] : cases) {
        SCOPED_TRACE(below);
        // The post-increment gives the three cases x = 0, 1 and 2, so no case meets the snow of an
        // earlier one.
        const Pos base{x++, 30, 0};
        world.set(base, below);
        alice->set_wielded_item(ItemStack("default:snow", 1));
        world.place_on(alice, base);
        EXPECT_EQ(world.name_at(Pos{base.x, 31, base.z}), "default:snow");
        EXPECT_EQ(world.name_at(base), after);
    }
}

TEST_F(PlantTest, PlacingIntoSnowReplacesTheLayer) {
    world.set(at(10), "default:stone");
    world.set(at(11), "default:snow");
    alice->set_wielded_item(ItemStack("default:cobble", 1));
    // The stone is the node pointed at and the snow fills the cell above it; the cobble must land
    // in that cell, not be refused or end up higher.
    world.place_on(alice, at(10));
    EXPECT_EQ(world.name_at(at(11)), "default:cobble");
}

TEST_F(PlantTest, GrassIsHeldAsStageOneAndPlacedAsARandomStage) {
    for (const std::string base : {"default:grass_", "default:dry_grass_"}) {
        SCOPED_TRACE(base);
        std::set<std::string> seen;
        for (int i = 0; i < 40; ++i) {
            // Both grass kinds use the same 40 cells, and nothing clears them in between, so dry
            // grass must also take the place of the grass from the first round.
            const Pos ground{10.0 + i, 10, 5};
            world.set(ground, "default:dirt");
            alice->set_wielded_item(ItemStack(base + "1", 10));
            world.place_on(alice, ground);
            // The random stage shows only in the placed node: the hand keeps stage one and drops
            // from 10 to 9.
            EXPECT_EQ(alice->get_wielded_item(), ItemStack(base + "1", 9));
            const std::string placed = world.name_at(Pos{ground.x, 11, ground.z});
            // rfind with position 0 can match only at the start, so this is a prefix test.
            ASSERT_EQ(placed.rfind(base, 0), 0u) << placed;
            seen.insert(placed);
        }
        EXPECT_GT(seen.size(), 1u);

        // Digging any stage gives stage one back.
        alice->set_wielded_item(ItemStack());
        world.set(at(40), base + "4");
        world.dig(at(40), alice);
        EXPECT_EQ(world.count_in(alice, base + "1"), 1);
        alice->get_inventory()->set_list("main", std::vector<ItemStack>(alice->get_inventory()->get_size("main")));
    }
}

TEST_F(PlantTest, FailedGrassPlacementKeepsTheWholeStack) {
    // Both cells are solid: nothing can go there.
    world.set(at(10), "default:stone");
    world.set(at(11), "default:stone");
    alice->set_wielded_item(ItemStack("default:grass_1", 10));
    world.place_on(alice, at(10));
    // Comparing the whole stack also catches a hand left holding another stage, not just a wrong
    // count.
    EXPECT_EQ(alice->get_wielded_item(), ItemStack("default:grass_1", 10));
}

TEST_F(PlantTest, ApplePlacedByAPlayerIsMarkedAndEatingHeals) {
    world.set(at(10), "default:dirt");
    alice->set_wielded_item(ItemStack("default:apple", 2));
    world.place_on(alice, at(10));
    EXPECT_EQ(world.host().get_node(at(11)).param2, 1);
    world.set(at(12), "default:apple");
    EXPECT_EQ(world.host().get_node(at(12)).param2, 0);

    alice->set_hp(10);
    ItemStack apple("default:apple", 3);
    // The use works on a local stack of 3 and hands the remaining 2 back as its result; the health
    // is changed on alice herself, from 10 to 12.
    auto out = world.core().registered_items.find("default:apple")->on_use(apple, alice, PointedThing{});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->count, 2);
    EXPECT_EQ(alice->get_hp(), 12);
}

TEST_F(PlantTest, TrunksStandOnFloorsAndLieAgainstWalls) {
    world.set(at(10), "default:stone");
    alice->set_wielded_item(ItemStack("default:tree", 2));
    world.place_on(alice, at(10));
    EXPECT_EQ(world.host().get_node(at(11)).param2, 0);

    // Against the +x face of the stone the trunk lies along x.
    ItemStack stack = alice->get_wielded_item();
    // The stone is the node pointed at and the cell one step along x is where the trunk goes.
    const PointedThing side = PointedThing::node(at(10), Pos{4, 10, 3});
    auto out = world.def("default:tree").on_place(stack, alice, side);
    EXPECT_EQ(world.host().get_node(Pos{4, 10, 3}).name, "default:tree");
    EXPECT_EQ(world.host().get_node(Pos{4, 10, 3}).param2, 12);
    ASSERT_TRUE(out.has_value());
    // Two trunks were held, the floor took one and the wall the other, so the returned stack has a
    // count of 0.
    EXPECT_EQ(out->count, 0);
}

}  // namespace
}  // namespace tolvane
