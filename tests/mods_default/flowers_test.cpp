// The flowers package: its nodes and old names, plants spreading over sunny
// grass, spores growing in shade, the waterlily and the mushroom foods.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin/game/item.h"
#include "games/tolvane_game/mods/flowers/flowers.h"
#include "tests/mods_default/world_rules_support.h"

namespace world_rules {
namespace {

using tolvane::ItemStack;
using tolvane::PointedThing;

using FlowersTest = WorldRulesTest;

// Checks the flowers package in small patches of world, spaced along x so that cases do not
// disturb each other. The growth tests set the light, build the ground, put down a plant or
// spores, run the matching rule with act() and look at which nodes result. Rules with a random
// outcome are run many times, and the result is judged by whether something happened at all or by
// an average. The other tests cover registration, placing the waterlily, and eating and digging
// mushrooms.
TEST_F(FlowersTest, FlowersAreRegisteredFromTheirTableAndOldNamesStillWork) {
    struct Row {
        const char* name;
        const char* description;
        const char* color;
        double top;   // of the selection box
    };
    const Row rows[] = {{"rose", "Rose", "color_red", 0.3},
                        {"tulip", "Orange Tulip", "color_orange", 0.2},
                        {"dandelion_yellow", "Yellow Dandelion", "color_yellow", 0.2},
                        {"geranium", "Blue Geranium", "color_blue", 0.2},
                        {"viola", "Viola", "color_violet", -0.2},
                        {"dandelion_white", "White dandelion", "color_white", -0.2}};
    const auto* api = w.core().api<tolvane::FlowersApi>();
    ASSERT_NE(api, nullptr);
    // Must stop the test on a mismatch, because the loop indexes datas with the row number. The
    // order of the table matters for the same reason.
    ASSERT_EQ(api->datas.size(), std::size(rows));
    double x = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(api->datas[i].name, r.name);
        const tolvane::ItemDef& d = w.core().node_def(std::string("flowers:") + r.name);
        EXPECT_EQ(d.description, r.description);
        for (const char* g : {"snappy", "flammable", "flower", "flora", "attached_node", r.color})
            EXPECT_GT(d.group(g), 0) << g;
        EXPECT_FALSE(d.walkable);
        EXPECT_TRUE(d.buildable_to);
        ASSERT_TRUE(d.selection_box && !d.selection_box->fixed.empty());
        // A box lists its lower corner and then its upper one, so index 4 is the upper y. A top of
        // -0.2 lies below the middle of the node.
        EXPECT_DOUBLE_EQ(d.selection_box->fixed[0][4], r.top);
        x += 2;
        // Places the node by its old name, such as flowers:flower_rose, and expects to read back
        // flowers:rose.
        w.set_node({x, 0, 0}, std::string("flowers:flower_") + r.name);
        EXPECT_EQ(w.node({x, 0, 0}).name, std::string("flowers:") + r.name);
    }
    EXPECT_EQ(w.core().node_def("flowers:waterlily").group("flora"), 0);   // never spreads
}

// A plant at p on `ground` with grass soil around it in light `level`.
struct Meadow {
    // The node directly below the plant; the ring around it is grass soil in all cases.
    const char* ground;
    int light;
    int neighbours;   // further plants of group flora within 4 nodes
    bool spreads;
};

TEST_F(FlowersTest, PlantsSpreadOverGrassInLight13AndMoreUnlessCrowded) {
    // The rows bracket both limits: light 13 spreads and 12 does not, 2 neighbours are tolerated
    // and 3 are too many. The last two rows change the ground alone.
    const Meadow cases[] = {
        {"default:dirt_with_grass", 15, 0, true}, {"default:dirt_with_grass", 13, 0, true},
        {"default:dirt_with_grass", 12, 0, false}, {"default:dirt_with_grass", 15, 2, true},
        {"default:dirt_with_grass", 15, 3, false}, {"default:dirt", 15, 0, false},
        {"default:stone", 15, 0, false},
    };
    double x = 0;
    for (const Meadow& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ground << " light " << c.light << " neighbours " << c.neighbours);
        // Far more than the 4 nodes within which neighbours count, so plants of one case cannot
        // crowd the next.
        x += 40;
        const Pos p{x, 0, 0};
        light_at(p, c.light);
        // Grass soil in a ring one node from the plant (inside the dark room too).
        w.fill({x - 1, -1, -1}, {x + 1, -1, 1}, "default:dirt_with_grass");
        // Replaces the centre of the grass just laid, so it has to come after the fill. On stone
        // or plain dirt the ring could still take a seedling, which leaves the ground under the
        // plant as the reason for not spreading.
        w.set_node({x, -1, 0}, c.ground);
        w.set_node(p, "flowers:rose");
        // Fills the row z = 1 from x - 1 to x + 1. Even with three neighbours, five of the eight
        // ring cells stay free, so a lack of space is not what stops the spreading.
        for (int i = 0; i < c.neighbours; ++i) w.set_node({x - 1 + i, 0, 1}, "default:grass_1");
        ASSERT_EQ(light(p), c.light);
        // One run may sow nothing by chance, so the rule gets 60 tries. In the cases that must not
        // spread, all 60 have to leave the ring without a new rose.
        for (int i = 0; i < 60; ++i) act("group:flora", p);
        int roses = 0;
        for (double dx = -1; dx <= 1; ++dx)
            for (double dz = -1; dz <= 1; ++dz) roses += w.node({x + dx, 0, dz}).name == "flowers:rose";
        // The count includes the plant in the centre, so one rose means no spreading.
        EXPECT_EQ(roses > 1, c.spreads) << roses << " roses";
    }
}

TEST_F(FlowersTest, ARoseOnDesertSandWithersYetSowsARoseOnGrassNearby) {
    const Pos p{0, 0, 0};
    w.fill({-1, -1, -1}, {1, -1, 1}, "default:dirt_with_grass");
    w.set_node({0, -1, 0}, "default:desert_sand");
    w.set_node(p, "flowers:rose");
    int sown = 0;
    // Stops at the first seedling; 30 tries allow for runs that sow nothing.
    for (int i = 0; i < 30 && sown == 0; ++i) {
        // The previous run turned the rose into a shrub, so it is put back; otherwise the rule
        // would not be acting on a rose again.
        if (w.node(p).name == "default:dry_shrub") w.set_node(p, "flowers:rose");
        act("group:flora", p);
        // Withering is expected on each run, whether or not that run sowed anything. With the
        // centre a shrub, any rose counted below is a new one.
        EXPECT_EQ(w.node(p).name, "default:dry_shrub");
        for (double dx = -1; dx <= 1; ++dx)
            for (double dz = -1; dz <= 1; ++dz) sown += w.node({dx, 0, dz}).name == "flowers:rose";
    }
    EXPECT_GE(sown, 1);
}

TEST_F(FlowersTest, SporesGrowOnSoilInLight13AndLess) {
    struct Case {
        const char* spores;
        const char* ground;
        int light;
        const char* becomes;
    };
    // Light 13 is the last level that grows and 14 the first that does not. The stone row has
    // enough shade, so there the ground is what prevents growth.
    const Case cases[] = {
        {"flowers:mushroom_spores_brown", "default:dirt", 13, "flowers:mushroom_fertile_brown"},
        {"flowers:mushroom_spores_red", "default:dirt_with_grass", 12, "flowers:mushroom_fertile_red"},
        {"flowers:mushroom_spores_brown", "default:dirt", 14, "flowers:mushroom_spores_brown"},
        {"flowers:mushroom_spores_red", "default:dirt", 15, "flowers:mushroom_spores_red"},
        {"flowers:mushroom_spores_brown", "default:stone", 12, "flowers:mushroom_spores_brown"},
    };
    double x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spores << " on " << c.ground << " light " << c.light);
        x += 40;
        const Pos p{x, 0, 0};
        light_at(p, c.light);
        w.set_node({x, -1, 0}, c.ground);
        w.set_node(p, c.spores, 1);
        ASSERT_EQ(light(p), c.light);
        // The same rule is run for the red spores as well. They must become red mushrooms, so the
        // colour has to follow the node and not the rule's name.
        act("flowers:mushroom_spores_brown", p);
        EXPECT_EQ(w.node(p).name, c.becomes);
    }
}

TEST_F(FlowersTest, SporesOverAnUnloadedBlockWait) {
    const Pos p{0, 16, 0};   // the bottom of block (0, 1, 0)
    light_at(p, 14);
    // The ground cell at y = 15 belongs to the block below, so unloading it removes the ground
    // from view but not the block the spores stand in.
    w.unload({0, 15, 0});
    w.set_node(p, "flowers:mushroom_spores_brown", 1);
    act("flowers:mushroom_spores_brown", p);
    EXPECT_EQ(w.node(p).name, "flowers:mushroom_spores_brown");
}

TEST_F(FlowersTest, AWaterlilyLiesOnALakeAndComesBackFromASinglePuddle) {
    auto gardener = w.add_player("gardener", {0, 3, -2}, {0, -1, 1});
    struct Case {
        const char* water;
        bool lake;   // more water sources around
        const char* below_after;
    };
    double x = 0;
    for (const Case c : {Case{"default:water_source", true, "default:water_source"},
                         Case{"default:river_water_source", true, "default:river_water_source"},
                         Case{"default:water_source", false, "air"}}) {
        SCOPED_TRACE(testing::Message() << c.water << (c.lake ? " lake" : " puddle"));
        x += 10;
        // Keeps the gardener at the same offset from the water in each case.
        gardener->set_pos({x, 3, -2});
        // A 5 by 5 stone floor under the water. The lake covers 3 by 3 cells of it, the puddle
        // just the middle one.
        w.fill({x - 2, -1, -2}, {x + 2, -1, 2}, "default:stone");
        if (c.lake) w.fill({x - 1, 0, -1}, {x + 1, 0, 1}, c.water);
        else w.set_node({x, 0, 0}, c.water);
        w.wield(gardener, "flowers:waterlily 5");
        // Points at the water itself, with the cell above it as the place for the lily.
        w.place(gardener, PointedThing::node(Pos{x, 0, 0}, Pos{x, 1, 0}));
        if (c.lake) {
            EXPECT_EQ(w.node({x, 0, 0}).name, c.below_after);
            EXPECT_EQ(w.node({x, 1, 0}).name, "flowers:waterlily");
            // The rotation must be one of the four values 0 to 3.
            EXPECT_LE(w.node({x, 1, 0}).param2, 3);
            EXPECT_EQ(w.wielded(gardener).count, 4);
        } else {
            EXPECT_NE(w.node({x, 1, 0}).name, "flowers:waterlily");
            EXPECT_NE(w.node({x, 0, 0}).name, "flowers:waterlily");
            // The lily ends up in neither cell and the stack is back at 5, so the failed placing
            // costs nothing.
            EXPECT_EQ(w.wielded(gardener).count, 5);
        }
    }
}

TEST_F(FlowersTest, MushroomsFeedOrHurtAndOnlyFertileOnesDropSpores) {
    auto eater = w.add_player("eater", {0, 3, 0});
    struct Case {
        const char* item;
        int hp_change;
    };
    for (const Case c : {Case{"flowers:mushroom_brown", 2}, Case{"flowers:mushroom_fertile_brown", 2},
                         Case{"flowers:mushroom_red", -6}, Case{"flowers:mushroom_fertile_red", -6}}) {
        SCOPED_TRACE(c.item);
        // Starting from 10 leaves room both ways: the brown kinds end at 12 and the red ones at 4,
        // so neither change is cut off at zero.
        eater->set_hp(10);
        w.wield(eater, std::string(c.item) + " 2");
        // Eating must work while pointing at nothing. The stack of two then drops to one, which
        // shows that one mushroom is used up per bite.
        w.use(eater, PointedThing{});
        EXPECT_EQ(eater->get_hp(), 10 + c.hp_change);
        EXPECT_EQ(w.wielded(eater).count, 1);
    }
    int spores = 0, plain = 0;
    for (int i = 0; i < 400; ++i)
        for (const std::string& s : tolvane::get_node_drops(w.core(), "flowers:mushroom_fertile_red", "")) {
            // A drop is text that may carry a count, so it is parsed and its count added, not just
            // the number of strings.
            const ItemStack st(s);
            if (st.name == "flowers:mushroom_spores_red") spores += st.count;
            if (st.name == "flowers:mushroom_red") plain += st.count;
        }
    EXPECT_EQ(plain, 400);
    // 400 digs at 1.25 give 500. The tolerance accepts 420 to 580, while the mushroom itself must
    // drop exactly once per dig.
    EXPECT_NEAR(spores, 500, 80);   // 1.25 a dig
    // Repeated so that a rare extra drop would have a chance to show up.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(tolvane::get_node_drops(w.core(), "flowers:mushroom_red", ""),
                  std::vector<std::string>{"flowers:mushroom_red"});
}

}  // namespace
}  // namespace world_rules
