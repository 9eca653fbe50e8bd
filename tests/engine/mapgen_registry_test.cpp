/*
 * Checks that ores, biomes and decorations registered through the core reach the engine's registry
 * under their own kind and in call order. One helper builds a complete record for a kind and
 * another reads a kind's names back, so the tests can compare plain lists. The clearing test then
 * empties the ores and looks at both the engine's registry and the core's own table. The other
 * tests cover a definition that is refused and the world parameters passed to a mapgen init
 * callback.
 */
#include <gtest/gtest.h>

#include "builtin/game/core.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::MapgenRegistry;

// Complete records of each kind, told apart by their name.
tolvane::Value named(const std::string& name, MapgenRegistry::Kind kind) {
    auto t = tolvane::make_table();
    t->set("name", name);
    switch (kind) {
        case MapgenRegistry::Kind::ore:
            t->set("ore", "air");
            t->set("wherein", "air");
            t->set("clust_scarcity", 100);
            t->set("clust_num_ores", 1);
            t->set("clust_size", 1);
            break;
        case MapgenRegistry::Kind::biome:
            t->set("heat_point", 50);
            t->set("humidity_point", 50);
            break;
        case MapgenRegistry::Kind::decoration:
            t->set("deco_type", "simple");
            t->set("place_on", "air");
            t->set("fill_ratio", 0.1);
            t->set("decoration", "air");
            break;
    }
    return t;
}
tolvane::Value ore(const std::string& name) { return named(name, MapgenRegistry::Kind::ore); }

// The identifiers are dropped, so comparing two lists checks names and their order but not the
// numbering.
std::vector<std::string> names(const engine::Engine& e, MapgenRegistry::Kind kind) {
    std::vector<std::string> out;
    for (const auto& [id, def] : e.mapgen_registry().definitions(kind)) out.push_back(def["name"].as_string());
    return out;
}

// Registrations made through the core reach the engine's registry, in order,
// and a clear forgets them on both sides.
TEST(MapgenRegistryTest, RegistrationsAreKeptInOrderAndClearedOnBothSides) {
    test::WorldFixture w;
    tolvane::Core& core = w.core();
    const auto first = core.register_ore(ore("iron"));
    const auto second = core.register_ore(ore("coal"));
    core.register_biome(named("desert", MapgenRegistry::Kind::biome));
    core.register_decoration(named("cactus", MapgenRegistry::Kind::decoration));
    // This must stop the test on failure, because both results are dereferenced on the next line.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(names(w.engine(), MapgenRegistry::Kind::ore), (std::vector<std::string>{"iron", "coal"}));
    EXPECT_EQ(names(w.engine(), MapgenRegistry::Kind::biome), (std::vector<std::string>{"desert"}));
    EXPECT_EQ(names(w.engine(), MapgenRegistry::Kind::decoration), (std::vector<std::string>{"cactus"}));

    core.clear_registered_ores();
    EXPECT_TRUE(w.engine().mapgen_registry().definitions(MapgenRegistry::Kind::ore).empty());
    EXPECT_TRUE(core.registered_ores.empty());
    // Clearing the ores must leave the other kinds alone; the biome is the sample for that.
    EXPECT_EQ(names(w.engine(), MapgenRegistry::Kind::biome), (std::vector<std::string>{"desert"}));
    // Identifiers are never handed out twice, also after a clear.
    const auto again = core.register_ore(ore("iron"));
    ASSERT_TRUE(again);
    // The name is the same as the first ore's, so numbering that restarted after the clear, or
    // came from the name, would fail here.
    EXPECT_NE(*again, *first);
}

TEST(MapgenRegistryTest, ADefinitionThatIsNotATableIsRefusedAndLogged) {
    test::WorldFixture w;
    EXPECT_FALSE(w.core().register_biome(tolvane::Value("desert")));
    EXPECT_TRUE(w.core().registered_biomes.empty());
    EXPECT_TRUE(w.logged(tolvane::LogLevel::error, "register_biome: the definition must be a table"));
}

TEST(MapgenRegistryTest, ParametersAreThoseOfThisWorld) {
    // Settings go in as text and are read back as numbers below, so "-3" becomes -3. The mapgen
    // name comes from its own field.
    test::WorldFixture w({.settings = {{"water_level", "-3"}, {"chunksize", "4"}, {"mg_flags", "caves"}},
                          .mapgen = "flat"});
    tolvane::Value params;
    // The values are read right after this call with no step between, so the callback has to run
    // during the registration itself.
    w.core().register_on_mapgen_init([&](const tolvane::Value& p) { params = p; });
    EXPECT_EQ(params["mgname"].as_string(), "flat");
    EXPECT_EQ(params["water_level"].as_number(), -3);
    EXPECT_EQ(params["chunksize"].as_number(), 4);
    EXPECT_EQ(params["flags"].as_string(), "caves");
}

}  // namespace
