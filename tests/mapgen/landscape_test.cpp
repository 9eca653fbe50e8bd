// What a generated landscape holds beyond its terrain: ore clusters whole
// over chunk edges, caves that open to the sky, dust on every top, water
// that runs into a cave's mouth, structures finished in the chunk next door,
// and a seed of its own for every new world.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "tests/mapgen/mapgen_world.h"

namespace {

using engine::ChunkPos;
using test::WorldFixture;
using tolvane::Pos;
using test::names;
using test::table;
using tolvane::Value;

void meadow(tolvane::Core& core, const char* dust = nullptr) {
    auto b = table({{"name", "meadow"}, {"node_top", "gen:grass"}, {"depth_top", 1}, {"node_filler", "gen:dirt"},
                    {"depth_filler", 3}, {"y_min", -31000}, {"y_max", 31000}, {"heat_point", 50},
                    {"humidity_point", 50}});
    if (dust) b.as_table()->set("node_dust", dust);
    core.register_biome(b);
}

// No sea (the river valleys cut down to just below the water level).
test::WorldOptions landscape(std::function<void(tolvane::Core&)> extra, std::string flags,
                             std::string water_level = "-200") {
    test::WorldOptions o;
    o.packages = {test::mapgen_test_package(std::move(extra))};
    o.mapgen = "biomes";
    o.settings = {{"fixed_map_seed", "7"}, {"water_level", water_level}, {"mg_flags", flags}};
    return o;
}

// Node names of a box, x fastest, then y, then z.
struct Box {
    engine::NodePos minp, maxp;
    std::vector<std::string> names;
    int sx() const { return maxp.x - minp.x + 1; }
    int sy() const { return maxp.y - minp.y + 1; }
    const std::string& at(int x, int y, int z) const {
        return names[(static_cast<std::size_t>(z - minp.z) * sy() + (y - minp.y)) * sx() + (x - minp.x)];
    }
    bool inside(int x, int y, int z) const {
        return x >= minp.x && x <= maxp.x && y >= minp.y && y <= maxp.y && z >= minp.z && z <= maxp.z;
    }
};

Box read_box(WorldFixture& w, engine::NodePos minp, engine::NodePos maxp) {
    Box b{minp, maxp, {}};
    for (int z = minp.z; z <= maxp.z; ++z)
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int x = minp.x; x <= maxp.x; ++x) {
                auto n = w.engine().map().get_node({x, y, z});
                b.names.push_back(n ? w.engine().items().name_of(n->content) : "ignore");
            }
    return b;
}

// Blob clusters whose threshold every node passes are full cubes: a cluster
// cut at a chunk's edge would show as a cube with a face missing.
TEST(OreClusterTest, AClusterOverAChunkEdgeIsWholeWhicheverChunkIsGeneratedFirst) {
    constexpr int kSize = 4;
    auto cubes = [](tolvane::Core& core) {
        meadow(core);
        core.register_ore(table({{"ore_type", "blob"}, {"ore", "gen:ore"}, {"wherein", names({"gen:stone"})},
                                 {"clust_scarcity", 1500}, {"clust_size", 4}, {"y_min", -31000},
                                 {"y_max", 31000}, {"noise_threshhold", -100.0},
                                 {"noise_params", table({{"offset", 0.5}, {"scale", 0.2}, {"spread", 5},
                                                         {"seed", 766}, {"octaves", 1}, {"persist", 0.0}})}}));
    };
    const ChunkPos west{0, -2, 0}, east{1, -2, 0};   // all stone: y -192 .. -113
    std::vector<std::vector<std::string>> worlds;
    for (const bool east_first : {false, true}) {
        WorldFixture w(landscape(cubes, "nocaves, nodungeons", "1"));
        if (east_first) test::chunk_names(w, east);
        std::vector<std::string> both;
        for (const ChunkPos c : {west, east}) {
            auto n = test::chunk_names(w, c);
            both.insert(both.end(), n.begin(), n.end());
        }
        worlds.push_back(both);
        if (east_first) continue;

        // The strip on either side of the edge at x = 47 | 48.
        const Box box = read_box(w, {36, -192, -32}, {59, -113, 47});
        auto in_full_cube = [&](int x, int y, int z) {
            for (int oz = z - kSize + 1; oz <= z; ++oz)
                for (int oy = y - kSize + 1; oy <= y; ++oy)
                    for (int ox = x - kSize + 1; ox <= x; ++ox) {
                        bool full = true;
                        for (int cz = oz; cz < oz + kSize && full; ++cz)
                            for (int cy = oy; cy < oy + kSize && full; ++cy)
                                for (int cx = ox; cx < ox + kSize && full; ++cx)
                                    full = box.inside(cx, cy, cz) && box.at(cx, cy, cz) == "gen:ore";
                        if (full) return true;
                    }
            return false;
        };
        int ore = 0, straddling = 0;
        for (int z = -32 + kSize; z <= 47 - kSize; ++z)
            for (int y = -192 + kSize; y <= -113 - kSize; ++y)
                for (int x = 36 + kSize; x <= 59 - kSize; ++x) {
                    if (box.at(x, y, z) != "gen:ore") continue;
                    ++ore;
                    EXPECT_TRUE(in_full_cube(x, y, z)) << "a cut cluster at " << x << "," << y << "," << z;
                    if (x == 47 && box.at(48, y, z) == "gen:ore") ++straddling;
                }
        EXPECT_GT(ore, 100);
        EXPECT_GT(straddling, 0) << "no cluster lies across the edge";
    }
    EXPECT_TRUE(worlds[0] == worlds[1]);
}

// The same landscape with caves and without: where the ground's top node is
// gone and the hole goes on down, a cave has broken through, and the sun
// shines down into it.
TEST(CaveTest, SomeCavesBreakThroughTheGroundAndTheSunShinesIn) {
    const std::vector<ChunkPos> chunks = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    WorldFixture plain(landscape([](tolvane::Core& core) { meadow(core); }, "nocaves, nodungeons"));
    WorldFixture caves(landscape([](tolvane::Core& core) { meadow(core); }, "caves, nodungeons"));
    int openings = 0, deep_under_ground = 0;
    for (const ChunkPos c : chunks) {
        const auto ground = test::chunk_names(plain, c);
        const auto carved = test::chunk_names(caves, c);
        const engine::NodePos minp = engine::chunk_minp(c);
        auto at = [&](const std::vector<std::string>& v, int lx, int ly, int lz) -> const std::string& {
            return v[engine::ChunkVolume::index(lx, ly, lz)];
        };
        for (int lz = 0; lz < engine::CHUNK_SIZE; ++lz)
            for (int lx = 0; lx < engine::CHUNK_SIZE; ++lx) {
                int top = engine::CHUNK_SIZE - 1;
                while (top >= 0 && at(ground, lx, top, lz) == "air") --top;
                if (top < 8 || top == engine::CHUNK_SIZE - 1) continue;
                bool open = true;
                for (int d = 0; d <= 6 && open; ++d) open = at(carved, lx, top - d, lz) == "air";
                for (int ly = 0; ly < top - 4; ++ly)
                    if (at(ground, lx, ly, lz) != "air" && at(carved, lx, ly, lz) == "air") ++deep_under_ground;
                if (!open) continue;
                ++openings;
                const auto n = caves.engine().map().get_node({minp.x + lx, minp.y + top - 6, minp.z + lz});
                ASSERT_TRUE(n);
                EXPECT_EQ(engine::light_of(n->param1, engine::LightBank::day), engine::LIGHT_SUN)
                    << "no sunlight down the opening at " << minp.x + lx << "," << minp.z + lz;
            }
    }
    EXPECT_GT(deep_under_ground, 1000) << "hardly any caves at all";
    EXPECT_GT(openings, 0) << "no cave reaches the surface";
}


TEST(DustTest, DustLiesOnEveryTopTheGroundAndTheTreeCrowns) {
    const auto file = std::filesystem::temp_directory_path() / ("tolvane-dust-tree-" + std::to_string(::getpid()));
    std::ofstream(file) << test::kTestTree;
    auto snowy = [file](tolvane::Core& core) {
        meadow(core, "gen:post");
        core.register_decoration(table({{"deco_type", "schematic"}, {"place_on", names({"gen:grass"})},
                                        {"sidelen", 16}, {"fill_ratio", 0.02}, {"schematic", file.string()},
                                        {"flags", "place_center_x, place_center_z"}, {"y_min", -31000},
                                        {"y_max", 31000}}));
    };
    WorldFixture w(landscape(snowy, "nocaves, nodungeons"));
    const auto nodes = test::chunk_names(w, {0, 0, 0});
    std::map<std::string, int> under_dust;
    for (int lz = 0; lz < engine::CHUNK_SIZE; ++lz)
        for (int lx = 0; lx < engine::CHUNK_SIZE; ++lx) {
            int top = engine::CHUNK_SIZE - 1;
            while (top >= 0 && nodes[engine::ChunkVolume::index(lx, top, lz)] == "air") --top;
            if (top < 1) continue;   // a river valley deeper than the chunk
            EXPECT_EQ(nodes[engine::ChunkVolume::index(lx, top, lz)], "gen:post")
                << "no dust on the column " << lx - 32 << "," << lz - 32;
            ++under_dust[nodes[engine::ChunkVolume::index(lx, top - 1, lz)]];
        }
    EXPECT_GT(under_dust["gen:grass"], 500);
    EXPECT_GT(under_dust["gen:leaves"], 25) << "the crowns stay bare";
    std::filesystem::remove(file);
}

// Generated still water stays still; water that the generator left with room
// to flow (over a cave's mouth in the shallows) runs in by itself.
TEST(GeneratedLiquidTest, WaterBesideACavesMouthFlowsIntoIt) {
    const std::vector<ChunkPos> chunks = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    for (const char* seed : {"1", "2", "3", "4", "5", "6", "7", "8"}) {
        test::WorldOptions o;
        o.packages = {"default"};
        o.mapgen = "biomes";
        o.settings = {{"fixed_map_seed", seed}, {"mg_flags", "caves, nodungeons, nodecorations"}};
        WorldFixture w(o);
        engine::Map& map = w.engine().map();
        const auto water = w.engine().items().find_id("default:water_source");
        ASSERT_TRUE(water);
        // Air right beside or below water, as generated.
        std::set<std::tuple<int, int, int>> room;
        for (const ChunkPos c : chunks) test::chunk_names(w, c);
        for (const ChunkPos c : chunks) {
            const engine::NodePos minp = engine::chunk_minp(c), maxp = engine::chunk_maxp(c);
            for (int z = minp.z; z <= maxp.z; ++z)
                for (int y = -6; y <= 1; ++y)
                    for (int x = minp.x; x <= maxp.x; ++x) {
                        auto n = map.get_node({x, y, z});
                        if (!n || n->content != *water) continue;
                        for (const auto& [dx, dy, dz] :
                             {std::tuple{0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}}) {
                            auto m = map.get_node({x + dx, y + dy, z + dz});
                            if (m && m->content == engine::CONTENT_AIR) room.emplace(x + dx, y + dy, z + dz);
                        }
                    }
        }
        if (room.empty()) continue;
        w.step(80);   // four seconds
        int filled = 0;
        for (const auto& [x, y, z] : room) {
            const std::string n = w.node({double(x), double(y), double(z)}).name;
            if (n == "default:water_flowing" || n == "default:water_source") ++filled;
        }
        EXPECT_EQ(filled, static_cast<int>(room.size())) << "seed " << seed;
        return;
    }
    FAIL() << "no generated water beside a cave's mouth in these chunks; look further";
}

// A generation hook may write beyond its chunk (a trail of a structure);
// what lands in a chunk not generated yet is written when it is.
TEST(GenerationHookTest, WritesIntoAChunkNotYetGeneratedAreFinishedWhenItIs) {
    auto trail = [](tolvane::Core& core) {
        meadow(core);
        core.register_on_generated([&core](Pos minp, Pos, std::uint64_t) {
            if (minp.x != -32 || minp.y != -32 || minp.z != -32) return;
            for (int x = 40; x <= 60; ++x) core.host().set_node(Pos{double(x), 40, 0}, {"gen:post", 0, 3});
        });
    };
    WorldFixture w(landscape(trail, "nocaves, nodungeons"));
    EXPECT_EQ(w.node({40, 40, 0}).name, "gen:post");   // generates chunk (0, 0, 0)
    EXPECT_EQ(w.node({47, 40, 0}).name, "gen:post");
    EXPECT_FALSE(w.engine().map().get_block(engine::block_containing({48, 40, 0})));
    for (int x = 48; x <= 60; ++x) {
        const auto n = w.node({double(x), 40, 0});   // generates chunk (1, 0, 0)
        EXPECT_EQ(n.name, "gen:post") << x;
        EXPECT_EQ(n.param2, 3) << x;
    }
    EXPECT_EQ(w.node({61, 40, 0}).name, "air");
}

TEST(MapSeedTest, ANewWorldPicksASeedOfItsOwnAndKeepsItUnlessOneIsFixed) {
    const auto dir = std::filesystem::temp_directory_path() / ("tolvane-seed-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto seed_of = [&](std::uint64_t random_seed, std::vector<std::pair<std::string, std::string>> settings,
                       std::filesystem::path world) {
        test::WorldOptions o;
        o.mapgen = "biomes";
        o.random_seed = random_seed;
        o.settings = std::move(settings);
        o.world_dir = std::move(world);
        WorldFixture w(o);
        return w.engine().map_seed();
    };
    const std::uint64_t first = seed_of(1, {}, dir);
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "map_meta.txt"));
    EXPECT_EQ(seed_of(2, {}, dir), first) << "the world forgot its seed";
    const auto other = dir.string() + "-other";
    EXPECT_NE(seed_of(2, {}, other), first) << "two new worlds, one seed";
    EXPECT_EQ(seed_of(1, {{"fixed_map_seed", "42"}}, dir), 42u);
    EXPECT_EQ(seed_of(1, {{"fixed_map_seed", "0"}}, dir), 0u);
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(other);
}

// A world whose kept seed no longer reads (a damaged or hand-mangled file)
// is not given a new one behind the operator's back: that would change the
// landscape of every part not generated yet and write over the file.
TEST(MapSeedTest, AKeptSeedThatDoesNotReadStopsStartUpAndStaysAsItWas) {
    const auto dir = std::filesystem::temp_directory_path() / ("tolvane-badseed-" + std::to_string(::getpid()));
    struct Case {
        const char* file;
        const char* named;   // how the message quotes what it found
    } cases[] = {
        {"seed = x\n", "(\"seed = x\")"},
        {"seed = 99999999999999999999\n", "(\"seed = 99999999999999999999\")"},
        {"seed = -5\n", "(\"seed = -5\")"},
        {"", "(no \"seed = N\" line)"},
        {"garbage\n", "(no \"seed = N\" line)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "map_meta.txt") << c.file;
        test::WorldOptions o;
        o.mapgen = "biomes";
        o.world_dir = dir;
        o.expect_start_failure = true;
        WorldFixture w(o);
        ASSERT_FALSE(w.start_status().ok());
        const std::string& why = w.start_status().error().message;
        EXPECT_NE(why.find("map_meta.txt holds no seed that reads " + std::string(c.named)), std::string::npos) << why;
        EXPECT_NE(why.find("\"fixed_map_seed\""), std::string::npos) << why;
        std::ifstream in(dir / "map_meta.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
    }
    // The seed given with the setting is used and the file is left alone.
    {
        test::WorldOptions o;
        o.mapgen = "biomes";
        o.world_dir = dir;
        o.settings = {{"fixed_map_seed", "42"}};
        WorldFixture w(o);
        EXPECT_EQ(w.engine().map_seed(), 42u);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
