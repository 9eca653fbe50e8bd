// Liquids of the base package through a real engine: how far water, river
// water and lava flow, which make new sources, falling and drying up, the
// per-step budget, and what liquids do to a player inside them.
#include <gtest/gtest.h>

#include "tests/support/world_fixture.h"

namespace {

using test::WorldFixture;
using tolvane::Pos;

class LiquidTest : public ::testing::Test {
protected:
    explicit LiquidTest(std::vector<std::pair<std::string, std::string>> settings = {})
        : w({.packages = {"default"}, .settings = std::move(settings)}) {}
    // A stone floor at y = 0 from -20 to 20.
    void floor() {
        for (double z = -20; z <= 20; ++z)
            for (double x = -20; x <= 20; ++x) w.set_node({x, 0, z}, "default:stone");
    }
    void run(double seconds) { w.step(static_cast<int>(seconds / 0.05)); }
    std::string at(double x, double y, double z) { return w.node({x, y, z}).name; }
    int level(double x, double y, double z) { return w.node({x, y, z}).param2 & 7; }
    WorldFixture w;
};

TEST_F(LiquidTest, EachLiquidFlowsAsFarAsItsRangeAndStops) {
    floor();
    struct Case {
        const char* source;
        const char* flowing;
        int reach;
        double seconds;
    };
    const Case cases[] = {
        {"default:water_source", "default:water_flowing", 8, 8},
        {"default:river_water_source", "default:river_water_flowing", 2, 8},
        {"default:lava_source", "default:lava_flowing", 8, 40},
    };
    double z = -15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        w.set_node({-15, 1, z}, c.source);
        run(c.seconds);
        for (int d = 1; d <= c.reach; ++d) {
            EXPECT_EQ(at(-15 + d, 1, z), c.flowing) << d << " from the source";
            EXPECT_EQ(level(-15 + d, 1, z), 8 - d) << d;
        }
        EXPECT_EQ(at(-15 + c.reach + 1, 1, z), "air");
        EXPECT_EQ(at(-15, 2, z), "air");   // liquid does not climb
        z += 12;
    }
}

TEST_F(LiquidTest, LavaFlowsSlowerThanWater) {
    floor();
    w.set_node({-10, 1, 0}, "default:water_source");
    w.set_node({-10, 1, 10}, "default:lava_source");
    run(5);
    int water = 0, lava = 0;
    for (double x = -9; x <= 0; ++x) {
        if (at(x, 1, 0) == "default:water_flowing") ++water;
        if (at(x, 1, 10) == "default:lava_flowing") ++lava;
    }
    // Half a second per node against two.
    EXPECT_GE(water, 8);
    EXPECT_LE(lava, 3);
    EXPECT_GE(lava, 1);
}

TEST_F(LiquidTest, TwoSourcesMakeAThirdExceptRiverWater) {
    floor();
    w.set_node({0, 1, 0}, "default:water_source");
    w.set_node({2, 1, 0}, "default:water_source");
    w.set_node({0, 1, 10}, "default:river_water_source");
    w.set_node({2, 1, 10}, "default:river_water_source");
    w.set_node({0, 1, -10}, "default:lava_source");
    w.set_node({2, 1, -10}, "default:lava_source");
    run(20);
    EXPECT_EQ(at(1, 1, 0), "default:water_source");
    EXPECT_EQ(at(1, 1, 10), "default:river_water_flowing");
    EXPECT_EQ(at(1, 1, -10), "default:lava_flowing");
}

TEST_F(LiquidTest, LiquidFallsAndDriesUpWhenItsSourceIsTaken) {
    floor();
    w.fill({-2, 1, -2}, {2, 5, 2}, "default:stone");
    w.set_node({0, 6, 0}, "default:water_source");
    w.set_node({3, 5, 0}, "air");
    run(8);
    // Over the pillar's edge it falls to the floor and spreads there.
    EXPECT_EQ(at(3, 6, 0), "default:water_flowing");
    EXPECT_EQ(at(3, 3, 0), "default:water_flowing");
    EXPECT_TRUE(w.node({3, 3, 0}).param2 & 8) << "falling";
    EXPECT_EQ(at(3, 1, 0), "default:water_flowing");
    EXPECT_EQ(at(5, 1, 0), "default:water_flowing");
    w.set_node({0, 6, 0}, "air");
    run(20);
    for (const Pos p : {Pos{1, 6, 0}, Pos{3, 6, 0}, Pos{3, 3, 0}, Pos{3, 1, 0}, Pos{5, 1, 0}})
        EXPECT_EQ(w.node(p).name, "air") << tolvane::pos_to_string(p);
}

class LiquidBudgetTest : public LiquidTest {
protected:
    LiquidBudgetTest() : LiquidTest({{"liquid_loop_max", "6"}}) {}
};

// A source released into a basin: no step changes more than its budget.
TEST_F(LiquidBudgetTest, AFloodSpreadsOverStepsWithinTheBudget) {
    floor();
    w.set_node({0, 1, 0}, "default:water_source");
    std::size_t wet = 0;
    for (int i = 0; i < 200; ++i) {
        w.step();
        const std::size_t now =
            w.host().find_nodes_in_area({-20, 1, -20}, {20, 1, 20}, {"default:water_flowing"}).size();
        EXPECT_LE(now, wet + 6) << "step " << i;
        wet = now;
    }
    EXPECT_GT(wet, 30u);
}

TEST_F(LiquidTest, APlayerUnderWaterRunsOutOfBreathThenDrowns) {
    floor();
    w.fill({-1, 1, -1}, {1, 3, 1}, "default:water_source");
    auto p = w.add_player("diver", {0, 1, 0});
    ASSERT_EQ(p->get_breath(), 11);
    const int hp = p->get_hp();
    // A breath every 2 s (engine/player_condition.h), then hit points.
    run(3);
    EXPECT_LT(p->get_breath(), 11);
    EXPECT_EQ(p->get_hp(), hp);
    run(22);
    EXPECT_EQ(p->get_breath(), 0);
    EXPECT_LT(p->get_hp(), hp);
    // Out of the water breath comes back.
    p->set_pos({10, 1, 10});
    const int after = p->get_hp();
    run(3);
    EXPECT_GT(p->get_breath(), 0);
    EXPECT_EQ(p->get_hp(), after);
}

TEST_F(LiquidTest, LavaHurtsAPlayerInsideItEverySecond) {
    floor();
    w.set_node({0, 1, 0}, "default:lava_source");
    auto p = w.add_player("walker", {0, 1, 0});
    p->set_hp(20);
    run(1.05);
    EXPECT_EQ(p->get_hp(), 12);
    run(1);
    EXPECT_EQ(p->get_hp(), 4);
}

}  // namespace
