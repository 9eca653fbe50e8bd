// Light through a real engine: sunlight by day, a torch by day and night,
// shade under an overhang, a shaft dug to the surface, light across block
// borders, the light kept up to date as sources come and go checked against
// a relight from scratch, and the light of a freshly generated landscape.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "engine/engine.h"
#include "engine/map/lighting.h"
#include "engine/map/map.h"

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
        tolvane::ItemDef flame = torch;
        flame.light_source = 14;
        core.register_node("lamps:flame", flame);
        // A solid block that glows: it gives light but holds none.
        tolvane::ItemDef lantern;
        lantern.light_source = 10;
        core.register_node("lamps:lantern", lantern);
        tolvane::ItemDef ember = torch;
        ember.light_source = 3;
        core.register_node("lamps:ember", ember);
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
    // 300 seeded changes in a room, spread `per_spread` at a time; those
    // inside it at coordinates from lo to hi (within the room).
    void random_changes_match_relight(int per_spread, unsigned seed, int lo, int hi);
};

// The light walks row by row (where the processor can) or node by node
// while it lives; row by row again afterwards.
class RowWalk {
public:
    explicit RowWalk(bool rows) { engine::lighting::set_row_walk(rows); }
    ~RowWalk() { engine::lighting::set_row_walk(true); }
    RowWalk(const RowWalk&) = delete;
    RowWalk& operator=(const RowWalk&) = delete;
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

// The light the map keeps up to date must be the light the same nodes get
// when lit from scratch: a room of stone across block borders (and the open
// air above its roof, where holes let the sun in) takes a seeded run of
// sources placed and removed over each other, solid nodes, glass, and holes
// opened and closed in the roof; after every spread each node's day and
// night light is compared with light_volume's over a copy of the same nodes
// under the open sky. The changes are spread one at a time, and gathered
// (as the block-modifier pass gathers them) into spreads of many changes,
// where one change shades, feeds or undoes another before any is spread.
TEST_F(LightTest, LightKeptUpToDateMatchesARelightFromScratch) {
    struct Case {
        const char* what;
        int per_spread;
        unsigned seed;
        int lo, hi;   // changes inside the room at coordinates from lo to hi
        bool rows;   // the walks raise rows of nodes where they can, or take nodes one by one
    };
    const Case cases[] = {{"one change at a time", 1, 20261225, -17, 17, true},
                          {"25 changes, one spread", 25, 7, -17, 17, true},
                          {"300 changes, one spread", 300, 11, -17, 17, true},
                          {"300 changes in one block, one spread", 300, 13, 1, 14, true},
                          {"one change at a time, node by node", 1, 20261225, -17, 17, false},
                          {"300 changes, one spread, node by node", 300, 11, -17, 17, false},
                          {"300 changes in one block, one spread, node by node", 300, 13, 1, 14, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RowWalk walk(c.rows);
        random_changes_match_relight(c.per_spread, c.seed, c.lo, c.hi);
        if (HasFailure()) return;
    }
}

void LightTest::random_changes_match_relight(int per_spread, unsigned seed, int inside_lo, int inside_hi) {
    constexpr int kLo = -18, kHi = 18, kFloor = -14, kRoof = 6, kTop = 14;
    fill({kLo, kFloor, kLo}, {kHi, kRoof, kHi}, "lamps:stone");
    fill({kLo + 1, kFloor + 1, kLo + 1}, {kHi - 1, kRoof - 1, kHi - 1}, "air");
    engine::Map& map = w.engine().map();
    const int sx = kHi - kLo + 1, sy = kTop - kFloor + 1, sz = sx;
    auto compare = [&](int round) {
        std::vector<engine::MapNode> nodes;
        nodes.reserve(static_cast<std::size_t>(sx) * sy * sz);
        for (int z = kLo; z <= kHi; ++z)
            for (int y = kFloor; y <= kTop; ++y)
                for (int x = kLo; x <= kHi; ++x) {
                    const auto n = map.get_node({x, y, z});
                    ASSERT_TRUE(n) << x << "," << y << "," << z << " is not loaded";
                    nodes.push_back(*n);
                }
        std::vector<engine::MapNode> fresh = nodes;
        engine::lighting::light_volume(fresh, sx, sy, sz, {}, map.light_table());
        int wrong = 0;
        std::ostringstream first;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (!map.light_table()(nodes[i].content).carries) continue;
            if (nodes[i].param1 == fresh[i].param1) continue;
            if (++wrong > 5) continue;
            const int x = kLo + static_cast<int>(i % sx), y = kFloor + static_cast<int>((i / sx) % sy),
                      z = kLo + static_cast<int>(i / (static_cast<std::size_t>(sx) * sy));
            first << " (" << x << "," << y << "," << z << "): day "
                  << engine::light_of(nodes[i].param1, engine::LightBank::day) << " vs "
                  << engine::light_of(fresh[i].param1, engine::LightBank::day) << ", night "
                  << engine::light_of(nodes[i].param1, engine::LightBank::night) << " vs "
                  << engine::light_of(fresh[i].param1, engine::LightBank::night) << ";";
        }
        EXPECT_EQ(wrong, 0) << "after change " << round << ":" << first.str();
    };
    compare(0);
    if (HasFailure()) return;
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* inside[] = {"air", "air", "air", "lamps:torch", "lamps:flame", "lamps:flame",
                            "lamps:lantern", "lamps:ember", "lamps:stone", "lamps:glass"};
    const char* roof[] = {"air", "lamps:glass", "lamps:stone"};
    // Recently changed places are revisited often, so sources are also
    // replaced, taken away and placed beside each other.
    std::vector<Pos> recent;
    std::optional<engine::Map::LightBatch> batch;
    for (int round = 1; round <= 300; ++round) {
        if (per_spread > 1 && !batch) batch.emplace(map);
        Pos p;
        std::string name;
        if (pick(0, 9) == 0) {
            p = {double(pick(kLo + 1, kHi - 1)), double(kRoof), double(pick(kLo + 1, kHi - 1))};
            name = roof[pick(0, 2)];
        } else {
            const int how = recent.empty() ? 5 : pick(0, 5);
            const Pos r = recent.empty() ? Pos{} : recent[static_cast<std::size_t>(pick(0, static_cast<int>(recent.size()) - 1))];
            if (how <= 1) {
                p = r;   // replaced where it was just placed
            } else if (how == 2) {
                p = {std::clamp<double>(r.x + pick(-1, 1), kLo + 1, kHi - 1),
                     std::clamp<double>(r.y + pick(-1, 1), kFloor + 1, kRoof - 1),
                     std::clamp<double>(r.z + pick(-1, 1), kLo + 1, kHi - 1)};
            } else {
                const int lo = std::max(kLo + 1, inside_lo), hi = std::min(kHi - 1, inside_hi);
                const int low = std::max(kFloor + 1, inside_lo), high = std::min(kRoof - 1, inside_hi);
                p = {double(pick(lo, hi)), double(pick(low, high)), double(pick(lo, hi))};
            }
            name = inside[pick(0, 9)];
        }
        ASSERT_TRUE(w.set_node(p, name)) << tolvane::pos_to_string(p);
        recent.push_back(p);
        if (recent.size() > 12) recent.erase(recent.begin());
        if (batch && round % per_spread != 0 && round != 300) continue;
        if (batch) {
            EXPECT_GT(map.light_changes_gathered(), 0u) << "the changes are gathered until the batch closes";
            batch.reset();
        }
        compare(round);
        if (HasFailure()) return;
    }
}

// Beside a block that is not loaded the walks stop at the face, both the
// spread and the darkening, gathered or not: a room whose open side faces such
// a block gets the light its twin gets with a stone wall there instead, after
// every spread of a seeded run of sources and stones placed and taken away,
// many of them against that face. (Above, the room would keep the sun the
// block gave before it left until it loads again and is settled; that side is
// not in the table.)
TEST_F(LightTest, LightBesideABlockNotLoadedStopsAtItsFace) {
    struct Case {
        const char* side;
        int axis, sign;   // the face: axis 0 x, 1 y, 2 z; toward +1 or -1
        int per_spread;
        bool rows;   // the walks raise rows of nodes where they can, or take nodes one by one
    };
    const Case cases[] = {{"+x", 0, 1, 1, true},           {"-x", 0, -1, 7, true},
                          {"-y", 1, -1, 1, true},          {"+z", 2, 1, 7, true},
                          {"-z", 2, -1, 1, true},          {"+x gathered", 0, 1, 40, true},
                          {"+x node by node", 0, 1, 1, false}, {"-x node by node", 0, -1, 7, false},
                          {"-y node by node", 1, -1, 1, false}, {"+z node by node", 2, 1, 7, false},
                          {"-z node by node", 2, -1, 1, false}, {"+x gathered, node by node", 0, 1, 40, false}};
    int case_index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const RowWalk walk(c.rows);
        // Room A in one block, its air reaching the face; the block beyond
        // it held unloaded. Its twin B lies 48 nodes further along an axis
        // that is not the face's, walled in stone where A meets the face.
        const int shift_axis = c.axis == 0 ? 2 : 0;
        const int base = 48 * 4 * (case_index++);   // every case in blocks of its own
        auto at = [&](int room, int x, int y, int z) {
            int q[3] = {x, y, z};
            q[shift_axis] += base + 48 * room;
            return Pos{double(q[0]), double(q[1]), double(q[2])};
        };
        // Along the face's axis the air spans half the block up to the face.
        auto span = [&](int axis, int& lo, int& hi) {
            if (axis != c.axis) {
                lo = 4, hi = 10;
            } else if (c.sign > 0) {
                lo = 8, hi = 15;
            } else {
                lo = 0, hi = 7;
            }
        };
        int lo[3], hi[3];
        for (int k = 0; k < 3; ++k) span(k, lo[k], hi[k]);
        auto outer = [&](int k, bool upper) {
            // The shell: one beyond the air, except across the face, where A
            // has the block not loaded and B a stone wall.
            return upper ? hi[k] + 1 : lo[k] - 1;
        };
        int face[3] = {8, 8, 8};
        face[c.axis] = c.sign > 0 ? 16 : -1;
        w.unload(at(0, face[0], face[1], face[2]));
        for (int room = 0; room < 2; ++room) {
            const Pos a = at(room, outer(0, false), outer(1, false), outer(2, false));
            const Pos b = at(room, outer(0, true), outer(1, true), outer(2, true));
            // Stone over the shell's whole box, then the air: where A's shell
            // lies in the block not loaded nothing is written.
            for (double y = b.y; y >= a.y; --y)
                for (double z = a.z; z <= b.z; ++z)
                    for (double x = a.x; x <= b.x; ++x) w.set_node({x, y, z}, "lamps:stone");
            fill(at(room, lo[0], lo[1], lo[2]), at(room, hi[0], hi[1], hi[2]), "air");
        }
        ASSERT_FALSE(w.engine().map().is_loaded(engine::NodePos::from(at(0, face[0], face[1], face[2]))));
        engine::Map& map = w.engine().map();
        auto compare = [&](int round) {
            int wrong = 0;
            std::ostringstream first;
            for (int z = lo[2] - 1; z <= hi[2] + 1; ++z)
                for (int y = lo[1] - 1; y <= hi[1] + 1; ++y)
                    for (int x = lo[0] - 1; x <= hi[0] + 1; ++x) {
                        const auto na = map.get_node(engine::NodePos::from(at(0, x, y, z)));
                        const auto nb = map.get_node(engine::NodePos::from(at(1, x, y, z)));
                        if (!na || !nb || !map.light_table()(na->content).carries) continue;
                        if (na->param1 == nb->param1) continue;
                        if (++wrong <= 3)
                            first << " (" << x << "," << y << "," << z << "): " << int(na->param1) << " vs "
                                  << int(nb->param1) << ";";
                    }
            EXPECT_EQ(wrong, 0) << "after change " << round << ":" << first.str();
        };
        compare(0);
        if (HasFailure()) return;
        std::mt19937 rng(1000u + static_cast<unsigned>(case_index));
        auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
        const char* names[] = {"air", "lamps:torch", "lamps:flame", "lamps:lantern", "lamps:ember", "lamps:stone",
                               "lamps:glass"};
        std::optional<engine::Map::LightBatch> batch;
        for (int round = 1; round <= 120; ++round) {
            if (c.per_spread > 1 && !batch) batch.emplace(map);
            int q[3];
            for (int k = 0; k < 3; ++k) q[k] = pick(lo[k], hi[k]);
            // Half of them against the face.
            if (pick(0, 1) == 0) q[c.axis] = c.sign > 0 ? hi[c.axis] : lo[c.axis];
            const std::string name = names[pick(0, 6)];
            for (int room = 0; room < 2; ++room) ASSERT_TRUE(w.set_node(at(room, q[0], q[1], q[2]), name));
            if (batch && round % c.per_spread != 0 && round != 120) continue;
            batch.reset();
            compare(round);
            if (HasFailure()) return;
        }
    }
}

// While changes are gathered (as in the block-modifier pass), light read
// through the engine is already what it will be: the gathered changes that
// could reach the node read are spread first, sunlight let down a deep shaft
// included, far below the one change that opened it.
TEST_F(LightTest, LightReadWhileChangesAreGatheredIsCurrent) {
    build_room();
    fill({20, -30, 20}, {22, 0, 22}, "lamps:stone");
    for (double y = -29; y <= -1; ++y) w.set_node({21, y, 21}, "air");   // a shaft, closed at the top
    engine::Map& map = w.engine().map();
    engine::Map::LightBatch batch(map);
    auto peek = [&](Pos p, double tod) { return w.host().peek_node_light(p, tod).value_or(-1); };
    struct Read {
        Pos p;
        int noon, midnight;
    };
    auto check = [&](const char* after, std::initializer_list<Read> reads) {
        SCOPED_TRACE(after);
        for (const Read& r : reads) {
            EXPECT_EQ(light(r.p, kNoon), r.noon) << tolvane::pos_to_string(r.p);
            EXPECT_EQ(peek(r.p, kMidnight), r.midnight) << tolvane::pos_to_string(r.p);
        }
    };
    w.set_node({0, 0, 0}, "lamps:torch");
    EXPECT_GT(map.light_changes_gathered(), 0u);
    check("a torch placed", {{{1, 0, 0}, 12, 12}, {{2, 2, 0}, 9, 9}, {{-5, 0, 0}, 8, 8}});
    w.set_node({0, 0, 0}, "air");
    w.set_node({0, 0, 3}, "lamps:flame");
    check("moved and made a flame", {{{1, 0, 0}, 10, 10}, {{0, 0, 4}, 13, 13}});
    w.set_node({21, 0, 21}, "air");
    check("the shaft opened", {{{21, -29, 21}, 15, 0}, {{21, -15, 21}, 15, 0}});
}

// The block-modifier pass gathers its light: a rule acting later in the same
// pass reads the light of a torch an earlier rule lit (as grass spreading
// reads the light above it), and when the pass is over the map's light is
// spread, whether or not anything read it.
TEST(LightPassTest, ARuleReadsTheLightAnEarlierRuleOfThePassMade) {
    auto seen = std::make_shared<std::vector<std::pair<int, int>>>();
    tolvane::PackageInfo rules;
    rules.name = "sparks";
    rules.depends = {"lamps"};
    rules.load = [seen](tolvane::Core& core) {
        core.register_node("sparks:spark", tolvane::ItemDef{});
        core.register_node("sparks:sensor", tolvane::ItemDef{});
        tolvane::AbmDef light_up;
        light_up.nodenames = {"sparks:spark"};
        light_up.interval = 1;
        light_up.chance = 1;
        light_up.action = [&core](tolvane::NodePos p, const tolvane::Node&, int, int) {
            core.host().set_node(p, tolvane::Node{"lamps:torch"});
        };
        core.register_abm(std::move(light_up));
        tolvane::AbmDef sense;
        sense.nodenames = {"sparks:sensor"};
        sense.interval = 1;
        sense.chance = 1;
        sense.action = [&core, seen](tolvane::NodePos p, const tolvane::Node&, int, int) {
            const tolvane::NodePos up{p.x, p.y + 1, p.z};
            seen->push_back({core.host().get_node_light(up, 0.5), core.host().peek_node_light(up, 0.0).value_or(-1)});
        };
        core.register_abm(std::move(sense));
    };
    WorldFixture w{{.packages = {lamps(), rules}}};
    // Two closed rooms far apart.
    for (const double x : {0.0, 40.0}) {
        w.fill({x - 6, -6, -6}, {x + 6, 6, 6}, "lamps:stone");
        w.fill({x - 5, -5, -5}, {x + 5, 5, 5}, "air");
    }
    // In one block, the spark before the sensor in the pass's order.
    w.set_node({2, 2, 2}, "sparks:spark");
    w.set_node({2, 2, 5}, "sparks:sensor");
    auto watcher = w.add_player("watcher", {20, 0, 0});
    for (int i = 0; i < 40 && seen->empty(); ++i) w.step();
    ASSERT_FALSE(seen->empty()) << "the rules never ran";
    EXPECT_EQ(w.node({2, 2, 2}).name, "lamps:torch");
    // Four nodes from the torch, by day and by night.
    EXPECT_EQ(seen->front(), (std::pair<int, int>{9, 9}));

    // A spark in the far room, out of the sensor's reach: nothing reads its
    // light, and it is spread all the same when the pass ends.
    engine::Map& map = w.engine().map();
    w.set_node({40, 2, 2}, "sparks:spark");
    for (int i = 0; i < 40 && w.node({40, 2, 2}).name != "lamps:torch"; ++i) w.step();
    ASSERT_EQ(w.node({40, 2, 2}).name, "lamps:torch");
    EXPECT_EQ(map.light_changes_gathered(), 0u);
    const auto beside = map.get_node({41, 2, 2});   // the node as kept, read without spreading anything
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->param1, (12 << 4) | 12);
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
