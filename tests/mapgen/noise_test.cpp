// The fractal noise and the seeded random numbers the generators build on.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/mapgen/noise.h"
#include "platform/pseudo_random.h"

namespace {

using engine::Noise;
using engine::NoiseParams;

// Zero offset and unit scale leave the raw noise sum visible. The flags are not set here and keep
// their defaults.
NoiseParams params(int octaves, float spread = 40) {
    NoiseParams p;
    p.offset = 0;
    p.scale = 1;
    p.spread_x = p.spread_y = p.spread_z = spread;
    p.seed = 17;
    p.octaves = octaves;
    p.persist = 0.5f;
    return p;
}

// Neighbouring chunks evaluate overlapping grids; a column must get the same
// value to the last bit in each, and the same as when asked alone.
TEST(NoiseTest, AValueDependsOnlyOnItsPositionNotOnTheGridAroundIt) {
    for (int octaves : {1, 3, 5}) {
        const Noise n(params(octaves), 12345);
        std::vector<float> a(50 * 40), b(30 * 30);
        // Grids take the start, then the size, and store x fastest. This one covers x -20 to 29
        // and z -10 to 29; the next covers x 7 to 36 and z 3 to 32, so the loops visit just the
        // shared part.
        n.grid_2d(-20, -10, 50, 40, a.data());
        n.grid_2d(7, 3, 30, 30, b.data());
        for (int z = 3; z < 30; ++z)
            for (int x = 7; x < 30; ++x) {
                // Each index subtracts its own grid's start: at x = 7, z = 3 that is a[13 * 50 +
                // 27] = a[677] against b[0].
                const float va = a[(z + 10) * 50 + (x + 20)], vb = b[(z - 3) * 30 + (x - 7)];
                // ASSERT_EQ compares floats exactly; a tolerance would hide the last-bit
                // differences that this test is about.
                ASSERT_EQ(va, vb) << "at " << x << "," << z << " with " << octaves << " octaves";
                ASSERT_EQ(va, n.at_2d(x, z));
            }
        std::vector<float> c(20 * 20 * 20), d(10 * 10 * 10);
        n.grid_3d(-10, -10, -10, 20, 20, 20, c.data());
        n.grid_3d(-3, 0, 2, 10, 10, 10, d.data());
        // Here x, y and z count from d's start at (-3, 0, 2). The first point is c[(12 * 20 + 10)
        // * 20 + 7] = c[5007]. z stops after 7 because 2 + 7 = 9 is the last plane of c.
        for (int z = 0; z < 8; ++z)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) {
                    const float vc = c[((z + 12) * 20 + (y + 10)) * 20 + (x + 7)];
                    ASSERT_EQ(vc, d[(z * 10 + y) * 10 + x]);
                }
        ASSERT_EQ(c[0], n.at_3d(-10, -10, -10));
    }
}

TEST(NoiseTest, ValuesSpreadOverTheScaleAroundTheOffsetAndChangeWithTheSeed) {
    NoiseParams p = params(3, 20);
    p.offset = 10;
    p.scale = 4;
    // Both share the seed inside p, so only the second constructor argument tells them apart.
    const Noise n(p, 1), other(p, 2);
    std::vector<float> v(200 * 200), w(200 * 200);
    n.grid_2d(0, 0, 200, 200, v.data());
    other.grid_2d(0, 0, 200, 200, w.data());
    float lo = 1e9f, hi = -1e9f;
    int differ = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
        if (v[i] != w[i]) ++differ;
    }
    // Three octaves of persistence 0.5 add up to at most 1.75 times the scale.
    EXPECT_GE(lo, 10 - 4 * 1.75f);
    // The bounds come to 3 and 17; the two checks below make sure that a nearly flat noise would
    // not pass.
    EXPECT_LE(hi, 10 + 4 * 1.75f);
    EXPECT_LT(lo, 8);   // and they do spread
    EXPECT_GT(hi, 12);
    // Of 40000 samples fewer than 1000 may coincide.
    EXPECT_GT(differ, 39000);

    p.absvalue = true;
    const Noise ridges(p, 1);
    ridges.grid_2d(0, 0, 200, 200, v.data());
    // With absolute values and a positive scale nothing can fall below the offset of 10.
    for (float x : v) ASSERT_GE(x, 10.0f);
}

TEST(NoiseTest, ParametersAreReadFromARecordAndAMissingKeyIsNamed) {
    auto spread = tolvane::make_table();
    // Three different spreads, so that mixed-up axes would show.
    spread->set("x", 100);
    spread->set("y", 50);
    spread->set("z", 25);
    auto r = tolvane::make_table();
    r->set("offset", 0.5);
    r->set("scale", 0.2);
    r->set("spread", tolvane::Value(spread));
    r->set("seed", -316);
    r->set("octaves", 1);
    r->set("persist", 0.0);
    // A "no" prefix switches a flag off, as the eased check below shows.
    r->set("flags", "absvalue, noeased");
    auto p = engine::noise_params_from(r);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->offset, 0.5f);
    EXPECT_FLOAT_EQ(p->spread_y, 50);
    EXPECT_FLOAT_EQ(p->spread_z, 25);
    EXPECT_EQ(p->seed, -316);
    EXPECT_EQ(p->octaves, 1);
    EXPECT_TRUE(p->absvalue);
    EXPECT_FALSE(p->eased);

    r->fields.erase("spread");
    std::string missing;
    // The optional second argument receives the name of the absent key, while the result itself is
    // empty.
    EXPECT_FALSE(engine::noise_params_from(r, &missing));
    EXPECT_EQ(missing, "spread");
}

TEST(PseudoRandomTest, DrawsIncludeBothEndsAndRepeatForTheSameSeed) {
    tolvane::PseudoRandom a(42), b(42), c(43);
    std::set<int> seen;
    bool differs = false;
    for (int i = 0; i < 2000; ++i) {
        const int v = a.next(3, 7);
        // a, b and c each draw once per round, so the sequences stay in step and are compared draw
        // by draw.
        ASSERT_EQ(v, b.next(3, 7));
        if (v != c.next(3, 7)) differs = true;
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 7);
        seen.insert(v);
    }
    EXPECT_EQ(seen, (std::set<int>{3, 4, 5, 6, 7}));
    EXPECT_TRUE(differs);
    tolvane::PseudoRandom d(1);
    // A range of one value must be accepted and can only yield that value.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(d.next(5, 5), 5);
    EXPECT_LE(d.next(-31000, 31000), 31000);
}

}  // namespace
