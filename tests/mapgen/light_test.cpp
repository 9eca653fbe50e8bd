// Light through a real engine: sunlight by day, a torch by day and night,
// shade under an overhang, a shaft dug to the surface, light across block
// borders, and the light of a freshly generated landscape.
#include <gtest/gtest.h>

#include "tests/mapgen/mapgen_world.h"

namespace {

using test::WorldFixture;
using tolvane::Pos;

constexpr double kNoon = 0.5, kMidnight = 0.0;

tolvane::PackageInfo lamps() {
    tolvane::PackageInfo p;
    p.name = "lamps";
    p.load = [](tolvane::Core& core) {
        tolvane::ItemDef stone;
        core.register_node("lamps:stone", stone);
        tolvane::ItemDef torch;
        torch.paramtype = tolvane::ParamType::light;
        torch.sunlight_propagates = true;
        torch.walkable = false;
        torch.light_source = 13;
        core.register_node("lamps:torch", torch);
        tolvane::ItemDef glass;
        glass.paramtype = tolvane::ParamType::light;
        glass.sunlight_propagates = true;
        core.register_node("lamps:glass", glass);
    };
    return p;
}

class LightTest : public ::testing::Test {
protected:
    WorldFixture w{{.packages = {lamps()}}};
    int light(Pos p, double tod = kNoon) { return w.host().get_node_light(p, tod); }
    // Fills from the top layer down, as a builder shading the ground would.
    void fill(Pos a, Pos b, const std::string& name) {
        for (double y = b.y; y >= a.y; --y)
            for (double z = a.z; z <= b.z; ++z)
                for (double x = a.x; x <= b.x; ++x) w.set_node({x, y, z}, name);
    }
    // A closed room of stone, hollow inside from -5 to 5.
    void build_room() {
        fill({-6, -6, -6}, {6, 6, 6}, "lamps:stone");
        fill({-5, -5, -5}, {5, 5, 5}, "air");
    }
};

TEST_F(LightTest, OpenAirHasTheSunByDayAndDarknessByNight) {
    EXPECT_EQ(light({3, 20, -7}), 15);
    EXPECT_EQ(light({3, 20, -7}, kMidnight), 0);
    EXPECT_EQ(light({40, -30, 40}), 15);
}

TEST_F(LightTest, ATorchLightsARoomOneLessPerNodeAndDiggingItLeavesTheDark) {
    build_room();
    EXPECT_EQ(light({0, 0, 0}), 0);
    w.set_node({0, 0, 0}, "lamps:torch");
    struct Case {
        Pos p;
        int light;
    };
    const Case cases[] = {{{0, 0, 0}, 13}, {{1, 0, 0}, 12}, {{0, -1, 0}, 12}, {{2, 2, 0}, 9},
                          {{5, 5, 2}, 1}, {{5, 5, 5}, 0}, {{-5, 0, 0}, 8}, {{0, 0, 4}, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(light(c.p), c.light) << tolvane::pos_to_string(c.p);
        EXPECT_EQ(light(c.p, kMidnight), c.light) << tolvane::pos_to_string(c.p) << " at night";
    }
    w.set_node({0, 0, 0}, "air");
    for (const Case& c : cases) EXPECT_EQ(light(c.p), 0) << tolvane::pos_to_string(c.p) << " after digging";
    // A second torch in the corner, then the first again: both shine.
    w.set_node({-5, -5, -5}, "lamps:torch");
    w.set_node({0, 0, 0}, "lamps:torch");
    EXPECT_EQ(light({-4, -5, -5}), 12);
    EXPECT_EQ(light({1, 0, 0}), 12);
    w.set_node({0, 0, 0}, "air");
    EXPECT_EQ(light({-4, -5, -5}), 12);
    EXPECT_EQ(light({1, 0, 0}), 0);   // sixteen from the corner
}

TEST_F(LightTest, UnderAnOverhangLightComesFromTheSides) {
    fill({-2, 10, -2}, {2, 10, 2}, "lamps:stone");
    EXPECT_EQ(light({0, 11, 0}), 15);    // on the roof
    EXPECT_EQ(light({2, 9, 0}), 14);     // under its edge
    EXPECT_EQ(light({0, 9, 0}), 12);     // three nodes from the open sky
    EXPECT_EQ(light({0, 2, 0}), 12);     // the shade reaches the ground as a column
    EXPECT_EQ(light({0, 9, 0}, kMidnight), 0);
    // Glass lets the sun through as air does.
    w.set_node({0, 10, 0}, "lamps:glass");
    EXPECT_EQ(light({0, 9, 0}), 15);
    EXPECT_EQ(light({0, 3, 0}), 15);
    w.set_node({0, 10, 0}, "lamps:stone");
    EXPECT_EQ(light({0, 3, 0}), 12);
}

TEST_F(LightTest, AShaftDugToTheSurfaceLetsTheSunDownIt) {
    fill({-3, -24, -3}, {3, 0, 3}, "lamps:stone");
    fill({-1, -20, -1}, {1, -18, 1}, "air");   // a closed cave
    EXPECT_EQ(light({0, -19, 0}), 0);
    for (double y = 0; y >= -17; --y) w.set_node({0, y, 0}, "air");
    EXPECT_EQ(light({0, -10, 0}), 15);
    EXPECT_EQ(light({0, -18, 0}), 15);
    EXPECT_EQ(light({0, -20, 0}), 15);
    EXPECT_EQ(light({1, -20, 1}), 13);
    // Covered again: dark.
    w.set_node({0, 0, 0}, "lamps:stone");
    EXPECT_EQ(light({0, -19, 0}), 0);
}

TEST_F(LightTest, LightCrossesBlockBorders) {
    // A tunnel along x across the border between blocks 0 and 1 (x = 16).
    fill({-6, 20, -1}, {30, 22, 1}, "lamps:stone");
    fill({-5, 21, 0}, {29, 21, 0}, "air");
    w.set_node({14, 21, 0}, "lamps:torch");
    EXPECT_EQ(light({15, 21, 0}), 12);
    EXPECT_EQ(light({16, 21, 0}), 11);   // the next block
    EXPECT_EQ(light({20, 21, 0}), 7);
    EXPECT_EQ(light({-1, 21, 0}), 0);    // fifteen away
    w.set_node({14, 21, 0}, "air");
    EXPECT_EQ(light({16, 21, 0}), 0);
}

TEST(GeneratedLightTest, ANewLandscapeIsSunlitAboveAndDarkDeepBelow) {
    test::WorldOptions o;
    o.packages = {test::mapgen_test_package([](tolvane::Core& core) {
        core.register_biome(tolvane::Value([] {
            auto t = tolvane::make_table();
            t->set("name", "meadow");
            t->set("node_top", "gen:grass");
            t->set("depth_top", 1);
            t->set("heat_point", 50);
            t->set("humidity_point", 50);
            return t;
        }()));
    })};
    o.mapgen = "biomes";
    o.settings = {{"water_level", "-100"}, {"mg_flags", "nocaves, nodungeons"}};
    WorldFixture w(o);
    EXPECT_EQ(w.host().get_node_light({0, 100, 0}, kNoon), 15);
    EXPECT_EQ(w.host().get_node_light({0, 100, 0}, kMidnight), 0);
    // Every air node above the ground of a column sees the sky.
    int columns = 0;
    for (int x = -32; x < 48; x += 9)
        for (int z = -32; z < 48; z += 9) {
            int y = 47;
            while (y > -32 && w.node({double(x), double(y), double(z)}).name == "air") {
                EXPECT_EQ(w.host().get_node_light({x, y, z}, kNoon), 15) << x << "," << y << "," << z;
                --y;
            }
            ++columns;
        }
    EXPECT_GT(columns, 50);
    // Nothing reaches deep underground.
    EXPECT_EQ(w.host().get_node_light({0, -300, 0}, kNoon), 0);
}

}  // namespace
