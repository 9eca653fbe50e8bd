// Finding a player by name: the answer follows the player's session, through
// joining, the leave hooks, leaving and joining again under the same name.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "tests/support/world_fixture.h"

namespace {

// Follows two players through joining, leaving and joining again, and checks what a lookup by name
// gives at each point. A small package registers a leave hook that records what the host answers
// while a player is on its way out. The main body then compares those records with the answers
// once the player has gone.
TEST(PlayerLookupTest, APlayerIsFoundByNameExactlyWhileItsSessionIsOpen) {
    struct Seen {
        std::string who;
        bool found_itself;
        bool connected;
        bool other_found;
    };
    std::vector<Seen> seen;
    // Filled in after the fixture is built. The hook captures it by reference and runs only when a
    // player leaves, by which time it is set.
    tolvane::Host* host = nullptr;
    tolvane::PackageInfo watcher{"watcher", {}, {}, [&](tolvane::Core& core) {
                                     core.register_on_leaveplayer([&](const tolvane::ObjectRef& p, bool) {
                                         const std::string name = p->get_player_name();
                                         seen.push_back({name, host->get_player_by_name(name) == p,
                                                         host->is_player_connected(name),
                                                         host->get_player_by_name(name == "alice" ? "bob" : "alice") != nullptr});
                                     });
                                 }};
    test::WorldFixture w({.packages = {watcher}});
    host = &w.host();
    EXPECT_EQ(host->get_player_by_name("alice"), nullptr);
    auto alice = w.add_player("alice");
    auto bob = w.add_player("bob");
    EXPECT_EQ(host->get_player_by_name("alice"), alice);
    EXPECT_EQ(host->get_player_by_name("bob"), bob);
    EXPECT_EQ(host->get_player_by_name("carol"), nullptr);
    EXPECT_EQ(host->get_player_by_name(""), nullptr);
    EXPECT_TRUE(host->is_player_connected("alice"));
    EXPECT_FALSE(host->is_player_connected("carol"));

    w.remove_player(alice);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].who, "alice");
    EXPECT_TRUE(seen[0].found_itself) << "in its leave hook a player is still there";
    EXPECT_TRUE(seen[0].connected);
    EXPECT_TRUE(seen[0].other_found);
    EXPECT_EQ(host->get_player_by_name("alice"), nullptr);
    EXPECT_FALSE(host->is_player_connected("alice"));
    EXPECT_EQ(host->get_player_by_name("bob"), bob);

    // Back under the same name: the new object, never the old one.
    auto again = w.add_player("alice");
    // The test still holds the old object, so the new one cannot have reused its address.
    ASSERT_NE(again, alice);
    EXPECT_EQ(host->get_player_by_name("alice"), again);
    // A step gives any delayed clean-up of the old object the chance to run; it must not take the
    // new player's entry with it.
    w.step(1);
    EXPECT_EQ(host->get_player_by_name("alice"), again);

    w.remove_player(bob);
    w.remove_player(again);
    EXPECT_EQ(host->get_player_by_name("alice"), nullptr);
    EXPECT_EQ(host->get_player_by_name("bob"), nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[1].found_itself && seen[2].found_itself);
    // Bob's record is seen[1] and that of the second alice is seen[2], so only hers finds the
    // other player gone.
    EXPECT_FALSE(seen[2].other_found) << "bob left before";
}

}  // namespace
