// What the world does to a player's body: falls, harmful nodes, drowning.

#include "tests/mods_hud/hud_world.h"

using namespace hudtest;

namespace {

// None of the nodes is walkable, so a player can be inside them. Each carries one harm or help of
// its own: drowning 2, 4 damage a second, or climbing.
tolvane::PackageInfo fixture_nodes() {
    return {"testnodes", {}, {}, [](tolvane::Core& core) {
                tolvane::ItemDef water;
                water.walkable = false;
                water.drowning = 2;
                water.liquidtype = tolvane::LiquidType::source;
                core.register_node("testnodes:water", water);
                tolvane::ItemDef fire;
                fire.walkable = false;
                fire.damage_per_second = 4;
                core.register_node("testnodes:fire", fire);
                tolvane::ItemDef ladder;
                ladder.walkable = false;
                ladder.climbable = true;
                core.register_node("testnodes:ladder", ladder);
            }};
}

// A node reaches half a unit each way from its centre, so the top of the stone at -1 is at -0.5.
constexpr double kFloorY = -0.5;   // feet on the stone at y = -1

}  // namespace

TEST(PlayerConditionTest, FallsOfMoreThanThreeNodesCostAHitPointPerNodeBeyond) {
    struct Case {
        double height;
        int lost;
        std::string landing = "default:stone";
    };
    // The loss is the height less 3, rounded down: 3.9 costs 0, 4 costs 1 and 9.5 costs 6. Into
    // water, a fall of 9 that would cost 6 on stone costs nothing.
    const std::vector<Case> cases = {
        {1, 0}, {3, 0}, {3.9, 0}, {4, 1}, {5, 2}, {9.5, 6},
        {9, 0, "testnodes:water"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " onto " + c.landing);
        test::WorldFixture w(options({}, {fixture_nodes()}));
        w.set_node({0, -1, 0}, "default:stone");
        if (c.landing != "default:stone") w.set_node({0, 0, 0}, c.landing);
        auto alice = w.add_player("alice", {0, kFloorY + c.height, 0});
        w.step();
        // Down in steps of under a node, as a falling client reports.
        for (double y = kFloorY + c.height; y > kFloorY; y -= 0.8) {
            alice->set_pos({0, y, 0});
            w.step();
        }
        // The loop can end a little above the floor, so the landing is set exactly.
        alice->set_pos({0, kFloorY, 0});
        w.step(2);
        EXPECT_EQ(alice->get_hp(), 20 - c.lost);
    }
}

TEST(PlayerConditionTest, ATeleportOrALadderIsNoFall) {
    test::WorldFixture w(options({}, {fixture_nodes()}));
    w.set_node({0, -1, 0}, "default:stone");
    w.fill({0, 0, 1}, {0, 8, 1}, "testnodes:ladder");
    auto alice = w.add_player("alice", {0, 30, 0});
    w.step();
    // As a fall, 30 nodes would kill; a jump this long within one step must not be counted as one.
    alice->set_pos({0, kFloorY, 0});   // one step from 30 nodes up
    w.step(2);
    EXPECT_EQ(alice->get_hp(), 20);
    // Climbing down a ladder.
    for (double y = 8; y > kFloorY; y -= 0.5) {
        alice->set_pos({0, y, 1});
        w.step();
    }
    alice->set_pos({0, kFloorY, 0});
    w.step(2);
    EXPECT_EQ(alice->get_hp(), 20);
}

TEST(PlayerConditionTest, HarmfulNodesHurtOnceASecond) {
    test::WorldFixture w(options({}, {fixture_nodes()}));
    auto alice = w.add_player("alice", {0, 0, 0});
    w.set_node({0, 0, 0}, "testnodes:fire");
    run_for(w, 0.9);
    // The first second is not over yet, so entering the fire costs nothing by itself; at 1.1
    // seconds the first 4 are gone, at 2.1 the second.
    EXPECT_EQ(alice->get_hp(), 20);
    run_for(w, 0.2);
    EXPECT_EQ(alice->get_hp(), 16);
    run_for(w, 1.0);
    EXPECT_EQ(alice->get_hp(), 12);
}

TEST(PlayerConditionTest, BreathRunsOutUnderWaterThenHealthAndComesBackInAir) {
    test::WorldFixture w(options({}, {fixture_nodes()}));
    auto alice = w.add_player("alice", {0, 0, 0});
    w.fill({0, 0, 0}, {0, 2, 0}, "testnodes:water");
    run_for(w, 2.05);
    EXPECT_EQ(alice->get_breath(), 10);
    // Skips the long wait from 10 down. The last breath goes first, with health untouched, and
    // only the next period of 2 seconds takes health.
    alice->set_breath(1);
    run_for(w, 2.0);
    EXPECT_EQ(alice->get_breath(), 0);
    EXPECT_EQ(alice->get_hp(), 20);
    run_for(w, 2.0);
    EXPECT_EQ(alice->get_hp(), 18) << "2 (its drowning) every 2 seconds";
    w.fill({0, 0, 0}, {0, 2, 0}, "air");
    run_for(w, 1.05);
    // Breath returns at two a second, four times as fast as it was lost. The nine still missing
    // need 4.5 seconds, and it stops at 11.
    EXPECT_EQ(alice->get_breath(), 2);
    run_for(w, 5);
    EXPECT_EQ(alice->get_breath(), 11);
}

TEST(PlayerConditionTest, WithoutDamageTheWorldHurtsNobody) {
    test::WorldFixture w(options({{"enable_damage", "false"}}, {fixture_nodes()}));
    auto alice = w.add_player("alice", {0, 0, 0});
    w.fill({0, 0, 0}, {0, 2, 0}, "testnodes:fire");
    alice->set_breath(3);
    // Three seconds in this fire would cost 12 with damage on. Breath stands still too: it neither
    // falls nor climbs back from 3.
    run_for(w, 3);
    EXPECT_EQ(alice->get_hp(), 20);
    EXPECT_EQ(alice->get_breath(), 3);
}
