// Punches between players with the game's own items. The hand and the base
// tools carry no damage groups, only dig times for "fleshy" (and the bolt's
// for "fleshy" and "snappy"); they wound through those times. Items with
// damage groups (the battleaxe) deal exactly those.
#include "tests/mods_castle/castle_world.h"

namespace castle_test {
namespace {

using tolvane::PointedThing;

TEST(PunchDamageTest, ItemsWithoutDamageGroupsWoundThroughTheirFleshyTimes) {
    test::WorldFixture w{castle_options()};
    w.fill({-3, 0, -3}, {3, 0, 3}, "default:stone");
    ObjectRef alice = w.add_player("alice", {0, 1, 0}, {0, 0, 1});
    ObjectRef bob = w.add_player("bob", {0, 1, 1});
    struct Case {
        const char* item;
        int wound;
    };
    // A punch counts one second since the last one: full strength for an
    // item whose full_punch_interval is at most 1 s.
    const Case cases[] = {
        {"", 2},                      // the hand: fleshy 0.6 s at its quickest
        {"default:pick_steel", 3},    // fleshy 0.35 s
        {"default:shovel_steel", 3},  // fleshy 0.30 s at 1/1.1 strength
        {"castle:battleaxe", 4},      // fleshy 7 at half strength (2 s interval); its dig times add nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        bob->set_hp(20);
        w.wield(alice, c.item);
        w.use(alice, PointedThing::object(bob));
        EXPECT_EQ(bob->get_hp(), 20 - c.wound);
    }
}

}  // namespace
}  // namespace castle_test
