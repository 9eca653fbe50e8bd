// The base package's map generation: aliases, the sets registered for each
// generator kind, the nyan cats, the schematics, and a real landscape.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "builtin/game/core_game.h"
#include "engine/mapgen/mapgen.h"
#include "games/tolvane_game/mods/default/mapgen.h"
#include "tests/support/world_fixture.h"

namespace {

using test::WorldFixture;
using tolvane::LogLevel;
using tolvane::Pos;

// The fixed seed makes the generated land the same on every run. `kind` is the generator's name;
// "empty" serves the tests that need bare air around what they place.
test::WorldOptions world_of(const std::string& kind) {
    test::WorldOptions o;
    o.packages = {"default"};
    o.mapgen = kind;
    o.settings = {{"fixed_map_seed", "5"}};
    return o;
}

TEST(MapgenContentTest, TheKindChoosesWhatIsRegistered) {
    struct Case {
        const char* kind;
        std::size_t ores, biomes, decorations;
        // Whether a hook for newly generated chunks is registered.
        bool hook;
    };
    // "v6" has no biomes and a smaller set of decorations, but the same 19 ores as the other
    // landscape kinds. A change to a registered set has to be followed here.
    const Case cases[] = {
        {"singlenode", 0, 0, 0, false},
        {"v6", 19, 0, 8, true},
        {"biomes", 19, 24, 19, true},
        {"flat", 19, 24, 19, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new world per row, since the kind is chosen when the world is set up.
        WorldFixture w(world_of(c.kind));
        tolvane::Core& core = w.core();
        EXPECT_EQ(core.registered_ores.size(), c.ores);
        EXPECT_EQ(core.registered_biomes.size(), c.biomes);
        EXPECT_EQ(core.registered_decorations.size(), c.decorations);
        EXPECT_EQ(!core.registered_on_generateds.empty(), c.hook);
        // The aliases come with every kind.
        EXPECT_EQ(core.registered_aliases.at("mapgen_stone"), "default:stone");
        EXPECT_EQ(core.registered_aliases.at("mapgen_river_water_source"), "default:river_water_source");
        EXPECT_EQ(core.registered_aliases.at("mapgen_stair_sandstonebrick"), "stairs:stair_sandstonebrick");
        int mapgen_aliases = 0;
        // rfind with start 0 can match only at the beginning, so this tests for the prefix.
        for (const auto& [name, target] : core.registered_aliases)
            if (name.rfind("mapgen_", 0) == 0) ++mapgen_aliases;
        EXPECT_EQ(mapgen_aliases, 28);
    }
}

TEST(MapgenContentTest, BiomesAndOresAreRecordedAsTabled) {
    WorldFixture w(world_of("biomes"));
    const auto& biomes = w.core().registered_biomes;
    const tolvane::Value& glacier = biomes.at("glacier");
    EXPECT_EQ(glacier["node_water_top"].as_string(), "default:ice");
    EXPECT_EQ(glacier["depth_water_top"].as_number(), 10);
    EXPECT_EQ(glacier["node_river_water"].as_string(), "default:ice");
    EXPECT_EQ(glacier["node_stone"].as_string(), "default:ice");
    // Keys the biome does not set must stay nil, not turn into 0 or an empty string.
    const tolvane::Value& underground = biomes.at("underground");
    for (const char* key : {"node_top", "node_filler", "node_stone", "depth_top", "node_dust"})
        EXPECT_TRUE(underground[key].is_nil()) << key;
    EXPECT_EQ(underground["y_max"].as_number(), -113);
    for (const auto& [name, def] : biomes) EXPECT_TRUE(def["node_water"].is_nil()) << name;
    EXPECT_EQ(biomes.at("savanna")["node_top"].as_string(), "default:dirt_with_dry_grass");

    // The blob ores come first, their key spelt with two "h".
    const auto& engine_ores = w.engine().mapgen_registry().definitions(engine::MapgenRegistry::Kind::ore);
    // Stops the test before index 12 is read from a list that is too short.
    ASSERT_EQ(engine_ores.size(), 19u);
    EXPECT_EQ(engine_ores[0].second["ore"].as_string(), "default:clay");
    EXPECT_EQ(engine_ores[0].second["ore_type"].as_string(), "blob");
    // The -1 is the answer for a missing or misspelt key, so that it cannot pass for the stored 0.
    EXPECT_EQ(engine_ores[0].second["noise_threshhold"].as_number(-1), 0);
    EXPECT_EQ(engine_ores[4].second["ore_type"].as_string(), "scatter");
    EXPECT_EQ(engine_ores[12].second["ore"].as_string(), "default:mese");
    EXPECT_EQ(engine_ores[12].second["clust_scarcity"].as_number(), 46656);
}

TEST(MapgenContentTest, TheClearOperationsStartTheSetsAfresh) {
    WorldFixture w(world_of("biomes"));
    tolvane::Core& core = w.core();
    tolvane::default_mapgen::register_mgv6_decorations(core);
    // This world began with 19 decorations. Eight, and not 27, shows that the old set was cleared
    // first.
    EXPECT_EQ(core.registered_decorations.size(), 8u);
    tolvane::default_mapgen::register_biomes(core);
    EXPECT_EQ(core.registered_biomes.size(), 24u);
    // Core and engine keep separate records. If only one were cleared, the two would disagree
    // after a second registration.
    EXPECT_EQ(w.engine().mapgen_registry().definitions(engine::MapgenRegistry::Kind::biome).size(), 24u);
}

// The nyan cat's trail runs away from its head; any facing beyond 0 to 3 is 0.
TEST(NyancatTest, TheTrailRunsBehindTheHeadInTheFacedDirection) {
    struct Case {
        int facedir, length;
        int dx, dz, param2;
    };
    // Facings 0 to 3 send the trail along +z, +x, -z and -x. Facing 7 becomes 0; taking it modulo
    // 4 would give 3, which is what the last row guards against.
    const Case cases[] = {{0, 3, 0, 1, 0}, {1, 5, 1, 0, 1}, {2, 4, 0, -1, 2}, {3, 3, -1, 0, 3}, {7, 3, 0, 1, 0}};
    WorldFixture w(world_of("empty"));
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.facedir);
        // Rows lie 40 nodes apart along z, far more than the longest trail of five, so they cannot
        // touch. The cast is needed because braces do not allow an int variable to narrow to
        // double.
        const Pos head{0, 10, double(row += 40)};
        tolvane::default_mapgen::make_nyancat(w.host(), head, c.facedir, c.length);
        EXPECT_EQ(w.node(head).name, "default:nyancat");
        EXPECT_EQ(w.node(head).param2, c.param2);
        // For the third row the head is at z = 120 and the four trail nodes lie at 119 down to
        // 116. The checks after the loop then expect air at 115 and at 121.
        for (int i = 1; i <= c.length; ++i) {
            const tolvane::Node n = w.node({head.x + c.dx * i, head.y, head.z + c.dz * i});
            EXPECT_EQ(n.name, "default:nyancat_rainbow") << i;
            EXPECT_EQ(n.param2, c.param2);
        }
        EXPECT_EQ(w.node({head.x + c.dx * (c.length + 1), head.y, head.z + c.dz * (c.length + 1)}).name, "air");
        EXPECT_EQ(w.node({head.x - c.dx, head.y, head.z - c.dz}).name, "air");
    }
}

// Runs the hook for many chunk seeds and answers the heights of the heads.
std::multiset<int> nyancat_heights(WorldFixture& w, Pos minp, Pos maxp, int seeds) {
    // The seeds all write into the same area of one world, so the result collects the heads of the
    // whole series.
    for (int s = 0; s < seeds; ++s) tolvane::default_mapgen::generate_nyancats(w.host(), minp, maxp, s);
    std::multiset<int> out;
    // Searched 16 nodes wider on the four sides, but not in height: a head above or below the
    // chunk would go unseen.
    for (const Pos& p : w.host().find_nodes_in_area(Pos{minp.x - 16, minp.y, minp.z - 16},
                                                    Pos{maxp.x + 16, maxp.y, maxp.z + 16}, {"default:nyancat"}))
        out.insert(static_cast<int>(p.y));
    return out;
}

TEST(NyancatTest, StructuresLieBetweenTheirHeightsAndNowhereElse) {
    WorldFixture w(world_of("empty"));
    // A chunk whose lowest layer is -32: one attempt per chunk, all at -32.
    const auto at_32 = nyancat_heights(w, {0, -32, 0}, {79, 47, 79}, 6000);
    // Without a single head the loop below would pass without checking anything.
    ASSERT_FALSE(at_32.empty());
    for (int y : at_32) EXPECT_EQ(y, -32);
    // A chunk starting at -31 gets none.
    EXPECT_TRUE(nyancat_heights(w, {200, -31, 0}, {279, 48, 79}, 6000).empty());
    // Below -31000 nothing is counted or placed.
    const auto deep = nyancat_heights(w, {400, -31040, 0}, {479, -30961, 79}, 300);
    ASSERT_FALSE(deep.empty());
    for (int y : deep) EXPECT_GE(y, -31000);
}

// The same seed and the same chunk always give the same structures.
TEST(NyancatTest, TheDrawsFollowTheChunkSeed) {
    WorldFixture a(world_of("empty")), b(world_of("empty"));
    // The worlds share nothing, so equal results can come only from the chunk and its seed.
    for (WorldFixture* w : {&a, &b})
        for (int s = 0; s < 40; ++s) tolvane::default_mapgen::generate_nyancats(w->host(), {0, -112, 0}, {79, -33, 79}, s);
    // Comparing trails instead of heads also covers the facing and the length that were drawn.
    const auto pa = a.host().find_nodes_in_area({-16, -112, -16}, {95, -33, 95}, {"default:nyancat_rainbow"});
    const auto pb = b.host().find_nodes_in_area({-16, -112, -16}, {95, -33, 95}, {"default:nyancat_rainbow"});
    // Two empty results would be equal too.
    EXPECT_FALSE(pa.empty());
    EXPECT_EQ(pa, pb);
}

// Copies the game with one schematic replaced (or removed).
std::filesystem::path game_with_schematic(const std::string& name, const std::optional<std::string>& text) {
    // Tests may start from any directory when the variable gives the source root; without it they
    // must run from that root.
    const auto src = std::filesystem::path(std::getenv("TOLVANE_SOURCE_DIR") ? std::getenv("TOLVANE_SOURCE_DIR") : ".") /
                     "games/tolvane_game/mods/default/schematics";
    // The process id keeps test runs at the same time out of each other's directories. The caller
    // removes the directory when done.
    const auto game = std::filesystem::temp_directory_path() / ("tolvane-game-" + name + std::to_string(::getpid()));
    const auto dir = game / "mods/default/schematics";
    std::filesystem::remove_all(game);
    std::filesystem::create_directories(dir);
    for (const auto& e : std::filesystem::directory_iterator(src)) std::filesystem::copy(e.path(), dir);
    // Removed in either case; without a text it simply stays missing.
    std::filesystem::remove(dir / (name + ".schematic"));
    // The temporary stream closes at the end of the statement, so the file is complete before an
    // engine reads it.
    if (text) std::ofstream(dir / (name + ".schematic")) << *text;
    return game;
}

TEST(SchematicFileTest, AMissingOrDamagedFileStopsStartUpNamingIt) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        const char* says;
    };
    // The papyrus file announces a height of two but has only layer 0. The acacia file uses the
    // letter X, for which it has no key.
    const Case cases[] = {
        {"pine_tree", std::nullopt, "is missing"},
        {"papyrus", std::string("size 1 2 1\nkey P default:papyrus\nlayer 0\nP\n"), "is damaged"},
        {"acacia_tree", std::string("size 2 1 1\nkey A default:acacia_tree\nlayer 0\nAX\n"), "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto game = game_with_schematic(c.name, c.text);
        // The engine is built by hand here because start() is expected to fail and its result has
        // to be examined.
        engine::EngineOptions o;
        o.make_game = tolvane::make_core_game;
        // Placed inside the copied game, so that one remove_all clears both.
        o.world_dir = game / "world";
        o.game_dir = game;
        o.packages = test::game_packages();
        // A kind that uses the schematics is needed, or the bad file might never be read.
        o.settings = {{"mg_name", "biomes"}};
        o.log_to_stderr = false;
        o.capture_log = true;
        engine::Engine e(std::move(o));
        const tolvane::Result<void> s = e.start();
        // Must stop here on success, as there would be no error to read below.
        ASSERT_FALSE(s.ok());
        EXPECT_NE(s.error().message.find(c.name + std::string(".schematic")), std::string::npos) << s.error().message;
        EXPECT_NE(s.error().message.find(c.says), std::string::npos) << s.error().message;
        std::filesystem::remove_all(game);
    }
}

// A new world of either landscape kind is made of the base package's nodes,
// with every record understood and every schematic read from its file.
TEST(MapgenContentTest, ANewWorldIsALandscapeOfTheBasePackage) {
    for (const char* kind : {"biomes", "v6"}) {
        SCOPED_TRACE(kind);
        WorldFixture w(world_of(kind));
        std::map<std::string, int> count;
        // Three positions 80 nodes apart along an axis, which is one chunk's width, so they fall
        // into three different chunks.
        for (const Pos& p : std::vector<Pos>{{0, 0, 0}, {80, 0, 0}, {0, -80, 0}}) {
            const engine::ChunkPos c = engine::chunk_of(engine::block_of(p));
            // The lowest corner of the chunk that holds p; p itself need not be that corner.
            const engine::NodePos minp = engine::chunk_minp(c);
            for (int z = 0; z < 80; ++z)
                for (int y = 0; y < 80; ++y)
                    for (int x = 0; x < 80; ++x) {
                        auto n = w.engine().map().get_node({minp.x + x, minp.y + y, minp.z + z});
                        ASSERT_TRUE(n);
                        // Counted by name, since content numbers belong to one world.
                        ++count[w.engine().items().name_of(n->content)];
                    }
        }
        // The three chunks hold 3 * 80 * 80 * 80 = 1,536,000 nodes, so 10,000 is below one
        // percent: enough to show real ground and real sky without tying the test to one exact
        // landscape.
        EXPECT_GT(count["default:stone"], 10000);
        EXPECT_GT(count["air"], 10000);
        EXPECT_GT(count["default:stone_with_coal"], 0);
        // A record the engine could not understand may leave the landscape looking normal, so the
        // log is searched for errors as well.
        for (const auto& [level, line] : w.log_lines()) EXPECT_NE(level, LogLevel::error) << line;
    }
}

}  // namespace
