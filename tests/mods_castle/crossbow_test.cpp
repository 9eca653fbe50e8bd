// The crossbow module: off unless the server sets "castle_crossbow"; once
// on, a bolt right of the crossbow is shot, wounds a player it reaches and
// drops back as an item when it strikes a node.
#include "tests/mods_castle/castle_world.h"

namespace castle_test {
namespace {

using tolvane::PointedThing;

// Looks for each part of the module separately: items, flying entity and recipe must appear
// together or not at all.
TEST(CrossbowTest, ExistsOnlyWhereTheServerTurnsItOn) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> settings;
        bool present;
    };
    // The first case leaves the setting out, which has to mean the same as "false".
    for (const Case& c : {Case{{}, false}, Case{{{"castle_crossbow", "false"}}, false},
                          Case{{{"castle_crossbow", "true"}}, true}}) {
        // Each case builds a new world, as the settings are handed over when the world is made.
        test::WorldFixture w{castle_options(c.settings)};
        for (const char* name : {"castle:crossbow", "castle:arrow", "castle:arrow_box"})
            EXPECT_EQ(w.core().registered_items.find(name) != nullptr, c.present) << name;
        EXPECT_EQ(w.core().registered_entities.count("castle:arrow_entity") != 0, c.present);
        EXPECT_EQ(w.host().get_craft_recipe("castle:arrow").has_value(), c.present);
    }
}

// Starts each test with a crossbow in slot 0 and seven bolts: five in slot 1, right beside it, and
// two in slot 3 behind a free slot. The split lets a test tell the neighbouring slot from the rest
// of the inventory.
class CrossbowShotTest : public ::testing::Test {
protected:
    void SetUp() override {
        shooter = w.add_player("alice", {0, 0, 0}, {0, 0, 1});
        w.inventory(shooter).set_list("main", {ItemStack("castle:crossbow"), ItemStack("castle:arrow", 5),
                                               ItemStack(), ItemStack("castle:arrow", 2)});
    }
    // Counts over the whole main list, so a bolt taken from the wrong stack would show as well.
    int bolts() { return count_of(w.inventory(shooter).get_list("main"), "castle:arrow"); }
    // Lists the bolts in the air near a point. Objects without an entity, and entities of another
    // name such as dropped items, are passed over.
    std::vector<ObjectRef> flying(Pos around, double radius) {
        std::vector<ObjectRef> out;
        for (const ObjectRef& o : w.objects_near(around, radius))
            if (auto* e = o->get_entity(); e && e->name == "castle:arrow_entity") out.push_back(o);
        return out;
    }
    test::WorldFixture w{castle_options({{"castle_crossbow", "true"}})};
    ObjectRef shooter;
};

TEST_F(CrossbowShotTest, ShootsTheBoltBesideItAndWearsOnlyThen) {
    // An empty PointedThing means the shot is aimed at nothing, so it depends only on where the
    // player looks.
    w.use(shooter, PointedThing{});
    EXPECT_EQ(bolts(), 6);
    // Integer division: 65535 / 200 is 327, the wear of one shot.
    EXPECT_EQ(w.inventory(shooter).get_stack("main", 0).wear, 65535 / 200);
    // An ASSERT, because the next line takes the first element.
    ASSERT_EQ(flying({0, 1.5, 0}, 3).size(), 1u);
    const ObjectRef bolt = flying({0, 1.5, 0}, 3)[0];
    // No time has passed since the shot, so these are the starting values. The shooter looks along
    // +Z: the bolt leaves at 19 that way, is pulled down by 10 and slowed by 3 against its flight.
    EXPECT_NEAR(bolt->get_velocity().z, 19, 1e-6);
    EXPECT_NEAR(bolt->get_acceleration().y, -10, 1e-6);
    EXPECT_NEAR(bolt->get_acceleration().z, -3, 1e-6);

    // No bolt right of the crossbow: nothing happens, though bolts lie further on.
    w.inventory(shooter).set_stack("main", 1, ItemStack());
    // Six bolts were left after the shot and the four in slot 1 are now gone, so this is the two
    // in slot 3.
    const int left = bolts();
    // Without bolts elsewhere the next check would prove nothing, as there would be none to take.
    ASSERT_GT(left, 0);
    w.use(shooter, PointedThing{});
    EXPECT_EQ(bolts(), left);
    // Still the wear of the single shot, 327 and not 654.
    EXPECT_EQ(w.inventory(shooter).get_stack("main", 0).wear, 65535 / 200);
}

TEST_F(CrossbowShotTest, ABoltWoundsAPlayerItReaches) {
    ObjectRef target = w.add_player("bob", {0, 0, 5}, {0, 0, -1});
    const int hp = target->get_hp();
    w.use(shooter, PointedThing{});
    // One second of game time. At 19, slowing by 3, a bolt covers about 17 nodes in that time, far
    // more than the 5 to the target.
    w.step(20, 0.05);
    EXPECT_LT(target->get_hp(), hp);
    EXPECT_TRUE(flying({0, 1, 3}, 30).empty());   // gone after the hit
}

// The wall fills z 6 across the line of flight; the floor keeps the dropped item within reach of
// the search below.
TEST_F(CrossbowShotTest, ABoltThatStrikesAWallDropsInFrontOfIt) {
    w.fill({-2, -2, 6}, {2, 4, 6}, "default:stone");
    w.fill({-2, -1, 0}, {2, -1, 5}, "default:stone");   // a floor for the dropped bolt
    w.use(shooter, PointedThing{});
    w.step(30, 0.05);
    EXPECT_TRUE(flying({0, 1, 3}, 30).empty());
    bool dropped = false;
    // Looks for a dropped item on the shooter's side, at z below 6; one that lay inside the wall
    // or behind it would not count.
    for (const ObjectRef& o : w.objects_near({0, 0, 5}, 2.5))
        if (auto* e = o->get_entity(); e && e->name == "__builtin:item" && o->get_pos().z < 6) dropped = true;
    EXPECT_TRUE(dropped);
}

TEST(CrossbowCreativeTest, CreativeShootingTakesNoBoltAndNoWear) {
    test::WorldFixture w{castle_options({{"castle_crossbow", "true"}, {"creative_mode", "true"}})};
    ObjectRef p = w.add_player("alice");
    w.inventory(p).set_list("main", {ItemStack("castle:crossbow"), ItemStack("castle:arrow", 5)});
    w.use(p, PointedThing{});
    // Compares the whole stack, so the count must still be 5.
    EXPECT_EQ(w.inventory(p).get_stack("main", 1), ItemStack("castle:arrow", 5));
    EXPECT_EQ(w.inventory(p).get_stack("main", 0).wear, 0);
}

}  // namespace
}  // namespace castle_test
