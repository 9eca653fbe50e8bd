// The generator kinds through a real engine: what each kind builds, that a
// chunk is generated whole and once, that the same seed gives the same
// world in any order, and that biomes, ores and decorations land where
// their records say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "builtin/game/core_game.h"
#include "engine/mapgen/mapgen_biomes.h"
#include "engine/storage/world_store.h"
#include "tests/mapgen/mapgen_world.h"

namespace {

using engine::ChunkPos;
using test::WorldFixture;
using tolvane::LogLevel;
using tolvane::Pos;
using test::names;
using test::table;
using tolvane::Value;

// One biome of grass over dirt everywhere.
void one_biome(tolvane::Core& core) {
    core.register_biome(table({{"name", "meadow"}, {"node_top", "gen:grass"}, {"depth_top", 1},
                               {"node_filler", "gen:dirt"}, {"depth_filler", 3}, {"y_min", -31000},
                               {"y_max", 31000}, {"heat_point", 50}, {"humidity_point", 50}}));
}

test::WorldOptions biomes_world(std::function<void(tolvane::Core&)> extra, std::string seed = "7",
                                std::string water_level = "-100") {
    test::WorldOptions o;
    o.packages = {test::mapgen_test_package(std::move(extra))};
    o.mapgen = "biomes";
    o.settings = {{"fixed_map_seed", seed}, {"water_level", water_level}};
    return o;
}

TEST(MapgenKindTest, AnUnknownKindStopsStartUpAndListsTheKinds) {
    test::WorldOptions o;
    o.mapgen = "valleys";
    o.expect_start_failure = true;
    WorldFixture w(o);
    const std::string m = w.start_status().error().message;
    // The settings table refuses the value as it is read, naming the setting
    // and every kind it takes.
    EXPECT_NE(m.find("\"mg_name\""), std::string::npos) << m;
    EXPECT_NE(m.find("\"valleys\""), std::string::npos) << m;
    EXPECT_NE(m.find("biomes, v6, flat, singlenode, empty"), std::string::npos) << m;
}

// A chunk is 80 nodes a side, the one at the origin from -32 to 47; the
// hooks see it once, with its corners and its seed, and every block of it
// is there afterwards.
TEST(MapgenKindTest, SinglenodeIsAllAirAndTheHookSeesEachChunkOnce) {
    std::vector<std::pair<Pos, Pos>> calls;
    std::vector<std::uint64_t> seeds;
    tolvane::PackageInfo p;
    p.name = "watcher";
    p.load = [&](tolvane::Core& core) {
        core.register_on_generated([&](Pos minp, Pos maxp, std::uint64_t seed) {
            calls.emplace_back(minp, maxp);
            seeds.push_back(seed);
        });
    };
    test::WorldOptions o;
    o.packages = {p};
    o.mapgen = "singlenode";
    o.settings = {{"fixed_map_seed", "99"}};
    WorldFixture w(o);
    EXPECT_EQ(w.node({0, 0, 0}).name, "air");
    EXPECT_EQ(w.node({47, -32, 47}).name, "air");
    EXPECT_EQ(w.node({-32, 47, 10}).name, "air");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, (Pos{-32, -32, -32}));
    EXPECT_EQ(calls[0].second, (Pos{47, 47, 47}));
    EXPECT_EQ(seeds[0], engine::chunk_seed(99, ChunkPos{0, 0, 0}));
    EXPECT_NE(engine::chunk_seed(99, ChunkPos{1, 0, 0}), seeds[0]);
    EXPECT_TRUE(w.engine().map().get_block({2, 2, 2}));
    EXPECT_TRUE(w.engine().map().get_block({-2, -2, -2}));
    EXPECT_EQ(w.node({48, 0, 0}).name, "air");   // the next chunk
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].first, (Pos{48, -32, -32}));
}

TEST(MapgenDeterminismTest, TheSameSeedGivesTheSameChunksInAnyOrderOfExploring) {
    const std::vector<ChunkPos> chunks = {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 1}};
    std::map<std::string, std::vector<std::uint64_t>> by_world;
    for (const bool reversed : {false, true}) {
        WorldFixture w(biomes_world(one_biome, "a text seed", "1"));
        std::vector<ChunkPos> order = chunks;
        if (reversed) std::reverse(order.begin(), order.end());
        std::map<int, std::uint64_t> hashes;
        for (const ChunkPos& c : order) hashes[c.x * 100 + c.y * 10 + c.z] = test::chunk_hash(w, c);
        for (const auto& [k, h] : hashes) by_world[reversed ? "reversed" : "forward"].push_back(h);
    }
    EXPECT_EQ(by_world["forward"], by_world["reversed"]);
    WorldFixture other(biomes_world(one_biome, "another seed", "1"));
    EXPECT_NE(test::chunk_hash(other, {0, 0, 0}), by_world["forward"][2]);
}

// Players make the workers build their chunks ahead; a world with one
// worker, one with four and one without any (every chunk built when first
// read) come out the same.
TEST(MapgenDeterminismTest, TheNumberOfWorkersChangesNothing) {
    const std::vector<Pos> players = {{0, 0, 0}, {100, 10, 0}, {-90, -40, 60}};
    const std::vector<ChunkPos> chunks = {{0, 0, 0}, {1, 0, 0}, {-1, -1, 1}, {0, 1, 0}};
    std::vector<std::vector<std::uint64_t>> results;
    for (const char* threads : {"1", "4", "0"}) {
        SCOPED_TRACE(threads);
        test::WorldOptions o = biomes_world(one_biome, "workers", "1");
        o.settings.push_back({"emerge_threads", threads});
        o.settings.push_back({"emerge_radius", "0"});
        // No player condition: it reads the node at each player's feet, which
        // would build that chunk on the game thread before any worker could.
        o.settings.push_back({"enable_damage", "false"});
        WorldFixture w(o);
        EXPECT_EQ(w.engine().chunk_worker_count(), std::atoi(threads));
        int n = 0;
        for (const Pos& p : players) w.add_player("p" + std::to_string(n++), p);
        // Settled: no chunk with the workers and no stored block being read
        // (a chunk is queued only once the loader found it absent), for a few
        // steps in a row, so a busy machine cannot end the wait early.
        int settled = 0;
        for (int i = 0; i < 3000 && settled < 5; ++i) {
            w.step();
            const engine::storage::WorldStore* store = w.engine().world_store();
            const bool idle = w.engine().chunks_pending() == 0 && (!store || store->loads_in_flight() == 0);
            settled = idle ? settled + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        w.step();
        // With workers, the players' chunks came ahead of any read.
        const bool ahead = w.engine().map().get_block(engine::block_of(players[1])) != nullptr;
        EXPECT_EQ(ahead, std::string(threads) != "0");
        std::vector<std::uint64_t> hashes;
        for (const ChunkPos& c : chunks) hashes.push_back(test::chunk_hash(w, c));
        results.push_back(hashes);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST(MapgenDeterminismTest, ASeedGivenAsTextIsHashedAndANumberIsTakenAsItIs) {
    WorldFixture text(biomes_world(one_biome, "castle"));
    WorldFixture number(biomes_world(one_biome, "12345"));
    EXPECT_EQ(number.engine().map_seed(), 12345u);
    EXPECT_NE(text.engine().map_seed(), 0u);
    WorldFixture again(biomes_world(one_biome, "castle"));
    EXPECT_EQ(again.engine().map_seed(), text.engine().map_seed());
}

// Two biomes at the ends of the heat scale: every column's top is that of
// the one nearer to the column's heat.
TEST(BiomeTest, EachColumnGetsTheTopOfTheBiomeNearestItsClimate) {
    auto two = [](tolvane::Core& core) {
        for (const auto& [name, top, heat] : {std::tuple{"cold", "gen:top_a", 20}, std::tuple{"hot", "gen:top_b", 80}})
            core.register_biome(table({{"name", name}, {"node_top", top}, {"depth_top", 1}, {"y_min", -31000},
                                       {"y_max", 31000}, {"heat_point", heat}, {"humidity_point", 50}}));
    };
    WorldFixture w(biomes_world(two));
    const auto* gen = dynamic_cast<const engine::BiomesMapgen*>(w.engine().mapgen());
    ASSERT_TRUE(gen);
    std::map<std::string, int> seen;
    for (const ChunkPos c : {ChunkPos{0, 0, 0}, ChunkPos{12, 0, 0}, ChunkPos{0, 0, 12}, ChunkPos{-12, 0, -12}}) {
        const auto nodes = test::chunk_names(w, c);
        const engine::NodePos minp = engine::chunk_minp(c);
        for (int z = 0; z < 80; z += 7)
            for (int x = 0; x < 80; x += 7) {
                // The highest ground node of the column inside the chunk.
                for (int y = 79; y >= 0; --y) {
                    const std::string& n = nodes[(z * 80 + y) * 80 + x];
                    if (n == "air") continue;
                    if (y == 79) break;   // the surface lies above this chunk
                    const float heat = gen->heat_at(minp.x + x, minp.z + z);
                    if (std::abs(heat - 50) < 0.01f) break;
                    EXPECT_EQ(n, heat < 50 ? "gen:top_a" : "gen:top_b") << "heat " << heat;
                    ++seen[n];
                    break;
                }
            }
    }
    EXPECT_GT(seen["gen:top_a"] + seen["gen:top_b"], 100);
}

TEST(OreTest, OresStayWithinTheirHeights) {
    auto ore = [](tolvane::Core& core) {
        one_biome(core);
        core.register_ore(table({{"ore_type", "scatter"}, {"ore", "gen:ore"}, {"wherein", "gen:stone"},
                                 {"clust_scarcity", 30}, {"clust_num_ores", 4}, {"clust_size", 3}, {"y_min", -60},
                                 {"y_max", -40}}));
        core.register_ore(table({{"ore_type", "blob"}, {"ore", "gen:gravel"}, {"wherein", names({"gen:stone"})},
                                 {"clust_scarcity", 2000}, {"clust_size", 5}, {"y_min", -100}, {"y_max", -70},
                                 {"noise_threshhold", 0.0},
                                 {"noise_params", table({{"offset", 0.5}, {"scale", 0.2}, {"spread", 5},
                                                         {"seed", 766}, {"octaves", 1}, {"persist", 0.0}})}}));
    };
    WorldFixture w(biomes_world(ore, "7", "-200"));
    std::map<std::string, int> count;
    for (const ChunkPos c : {ChunkPos{0, -1, 0}, ChunkPos{0, 0, 0}}) {
        const auto nodes = test::chunk_names(w, c);
        const engine::NodePos minp = engine::chunk_minp(c);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const int y = minp.y + static_cast<int>((i / 80) % 80);
            if (nodes[i] == "gen:ore") {
                ++count["ore"];
                ASSERT_GE(y, -60);
                ASSERT_LE(y, -40);
            } else if (nodes[i] == "gen:gravel") {
                ++count["blob"];
                ASSERT_GE(y, -100);
                ASSERT_LE(y, -70);
            }
        }
    }
    EXPECT_GT(count["ore"], 100);
    EXPECT_GT(count["blob"], 20);
}


std::string write_temp(const std::string& name, const std::string& text) {
    const auto file = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::ofstream(file) << text;
    return file.string();
}

TEST(DecorationTest, SchematicTreesAreWholeAcrossTheEdgesOfChunks) {
    const std::string file = write_temp("tolvane-tree.schematic", test::kTestTree);
    auto trees = [file](tolvane::Core& core) {
        one_biome(core);
        core.register_decoration(table({{"deco_type", "schematic"}, {"place_on", names({"gen:grass"})},
                                        {"sidelen", 16}, {"fill_ratio", 0.02}, {"schematic", file},
                                        {"flags", "place_center_x, place_center_z"}, {"y_min", -31000},
                                        {"y_max", 31000}}));
    };
    std::vector<std::vector<std::string>> worlds;
    for (const bool east_first : {false, true}) {
        WorldFixture w(biomes_world(trees));
        const ChunkPos west{0, 0, 0}, east{1, 0, 0};
        std::vector<std::string> both;
        if (east_first) test::chunk_names(w, east);
        for (const ChunkPos c : {west, east}) {
            auto n = test::chunk_names(w, c);
            both.insert(both.end(), n.begin(), n.end());
        }
        worlds.push_back(both);
        if (east_first) continue;

        // Every tree near the edge between the two has its whole crown.
        int crossing = 0;
        for (int z = -30; z < 45; ++z)
            for (int x = 40; x < 56; ++x)
                for (int y = -31; y < 43; ++y) {
                    if (w.node({double(x), double(y), double(z)}).name != "gen:trunk" ||
                        w.node({double(x), double(y - 1), double(z)}).name == "gen:trunk")
                        continue;
                    if (x - 2 < 48 && x + 2 >= 48) ++crossing;
                    for (int dz = -2; dz <= 2; ++dz)
                        for (int dx = -2; dx <= 2; ++dx)
                            for (int dy = 3; dy <= 4; ++dy) {
                                const std::string n = w.node({double(x + dx), double(y + dy), double(z + dz)}).name;
                                // Leaves, or whatever they met: a trunk, a hillside.
                                EXPECT_NE(n, "air") << "in the crown of the tree at " << x << "," << y << "," << z;
                            }
                }
        EXPECT_GT(crossing, 0) << "no tree stands across the edge; choose a denser fill";
    }
    EXPECT_TRUE(worlds[0] == worlds[1]);
    std::filesystem::remove(file);
}

TEST(MapgenRecordTest, RecordsNamingUnknownNodesOrBiomesAreLoggedOnceAndLeftOut) {
    auto bad = [](tolvane::Core& core) {
        one_biome(core);
        core.register_ore(table({{"ore", "gen:nothing"}, {"wherein", "gen:stone"}, {"clust_scarcity", 10},
                                 {"clust_num_ores", 1}, {"clust_size", 1}}));
        core.register_decoration(table({{"deco_type", "simple"}, {"place_on", "gen:grass"}, {"fill_ratio", 0.5},
                                        {"decoration", "gen:post"}, {"biomes", names({"nowhere"})}}));
    };
    WorldFixture w(biomes_world(bad));
    test::chunk_hash(w, {0, 0, 0});
    test::chunk_hash(w, {1, 0, 0});
    int ore_lines = 0, deco_lines = 0;
    for (const auto& [level, line] : w.log_lines()) {
        if (line.find("\"gen:nothing\"") != std::string::npos) ++ore_lines;
        if (line.find("unknown biome \"nowhere\"") != std::string::npos) ++deco_lines;
    }
    EXPECT_EQ(ore_lines, 1);
    EXPECT_EQ(deco_lines, 1);
    EXPECT_TRUE(w.logged(LogLevel::error, "clust_scarcity = 10"));   // the record itself
}

TEST(MapgenRecordTest, ARecordMissingARequiredKeyIsRefusedNamingTheKey) {
    WorldFixture w({.packages = {test::mapgen_test_package()}});
    struct Case {
        const char* kind;
        Value def;
        const char* key;
    };
    const Case cases[] = {
        {"ore", table({{"wherein", "gen:stone"}, {"clust_scarcity", 10}, {"clust_size", 1}}), "ore"},
        {"ore", table({{"ore", "gen:ore"}, {"wherein", "gen:stone"}, {"clust_scarcity", 10}, {"clust_size", 1}}),
         "clust_num_ores"},
        {"biome", table({{"heat_point", 1}, {"humidity_point", 1}}), "name"},
        {"decoration", table({{"deco_type", "simple"}, {"place_on", "gen:grass"}, {"decoration", "gen:post"}}),
         "fill_ratio"},
        {"decoration", table({{"deco_type", "schematic"}, {"place_on", "gen:grass"}, {"fill_ratio", 0.1}}),
         "schematic"},
    };
    for (const Case& c : cases) {
        w.clear_log();
        std::optional<std::string> id;
        const std::string kind = c.kind;
        if (kind == "ore") id = w.core().register_ore(c.def);
        if (kind == "biome") id = w.core().register_biome(c.def);
        if (kind == "decoration") id = w.core().register_decoration(c.def);
        EXPECT_FALSE(id) << kind << " without " << c.key;
        EXPECT_TRUE(w.logged(LogLevel::error, "lacks the required key \"" + std::string(c.key) + "\"")) << c.key;
    }
}

// A world made by an older generator keeps its stored blocks: a new kind
// fills only what the database never had.
TEST(MapgenCompatibilityTest, StoredBlocksAreNeverGeneratedOver) {
    const auto dir = std::filesystem::temp_directory_path() / ("tolvane-compat-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto start = [&](const std::string& kind) {
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        o.world_dir = dir;
        o.packages = {test::mapgen_test_package(one_biome)};
        o.settings = {{"mg_name", kind}, {"water_level", "-100"}};
        o.log_to_stderr = false;
        auto e = std::make_unique<engine::Engine>(std::move(o));
        EXPECT_TRUE(e->start().ok());
        return e;
    };
    {
        auto e = start("flat");
        e->get_node({0, 20, 0});   // block (0, 1, 0): air in the flat world
        e->set_node({0, 21, 0}, {"gen:post", 0, 0});
        e->shutdown();
    }
    auto e = start("biomes");
    EXPECT_EQ(e->get_node({0, 21, 0}).name, "gen:post");
    EXPECT_EQ(e->get_node({0, 20, 0}).name, "air");
    // The rest of the chunk is the new kind's: its meadow's grass.
    EXPECT_EQ(e->get_node({0, -31, 0}).name == "ignore", false);
    EXPECT_FALSE(e->find_nodes_in_area({-32, -32, -32}, {47, 47, 47}, {"gen:grass"}).empty());
    e->shutdown();
    e.reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
