/*
 * Checks how packages are put in order, how world.conf is read and how packages load into a
 * starting world. order_packages turns a list of packages and enabled names into a load order or
 * an error that names the culprits. The loading cases hand PackageInfo values to a WorldFixture,
 * which runs their load functions with a Core while the world starts. A registration error stops
 * that start, and the cases read its message from start_status().
 */
#include <gtest/gtest.h>

#include <functional>

#include "builtin/game/core.h"
#include "engine/packages.h"
#include "games/tolvane_game/mods/doors/doors.h"
#include "games/tolvane_game/mods/stairs/stairs.h"
#include "tests/support/world_fixture.h"

namespace {

tolvane::PackageInfo pkg(std::string name, std::vector<std::string> deps = {},
                         std::vector<std::string> optional = {}) {
    // The load function stays null: the ordering cases never load these packages.
    return {std::move(name), std::move(deps), std::move(optional), nullptr};
}

std::vector<std::string> names(const std::vector<const tolvane::PackageInfo*>& order) {
    std::vector<std::string> out;
    for (const auto* p : order) out.push_back(p->name);
    return out;
}

TEST(PackageOrderTest, DependenciesLoadFirstAndTheRestByName) {
    std::vector<tolvane::PackageInfo> all = {pkg("castle", {"default"}, {"stairs", "doors"}), pkg("zeta"),
                                             pkg("default"), pkg("stairs", {"default"}), pkg("alpha")};
    // The order holds pointers to the packages in `all`, so that vector must stay alive and
    // unchanged while the order is used.
    std::vector<const tolvane::PackageInfo*> order;
    ASSERT_TRUE(engine::order_packages(all, {"zeta", "castle", "default", "stairs", "alpha"}, order).ok());
    // doors is optional and absent; stairs is optional and present.
    EXPECT_EQ(names(order), (std::vector<std::string>{"alpha", "default", "stairs", "castle", "zeta"}));
}

TEST(PackageOrderTest, MissingDisabledAndCyclicDependenciesNameThePackages) {
    struct Case {
        std::vector<tolvane::PackageInfo> all;
        std::vector<std::string> enabled;
        // Looked for as a part of the real message, so a case may give just the piece that
        // matters.
        std::string message;
    };
    // A cycle is written out with its first name repeated at the end. An optional dependency
    // counts towards a cycle once its package is present and enabled, as "a" and "b" show.
    const Case cases[] = {
        {{pkg("castle", {"default"})}, {"castle"}, "package \"castle\" depends on \"default\", which is not present"},
        {{pkg("castle", {"default"}), pkg("default")}, {"castle"},
         "package \"castle\" depends on \"default\", which is not enabled"},
        {{pkg("a", {"b"}), pkg("b", {"c"}), pkg("c", {"a"})}, {"a", "b", "c"},
         "cycle: \"a\" -> \"b\" -> \"c\" -> \"a\""},
        {{pkg("a", {}, {"b"}), pkg("b", {"a"})}, {"a", "b"}, "cycle"},
        {{pkg("a"), pkg("a")}, {"a"}, "two packages are named \"a\""},
        {{pkg("a")}, {"b"}, "package \"b\" is not present"},
    };
    for (const auto& c : cases) {
        std::vector<const tolvane::PackageInfo*> order;
        tolvane::Result<void> s = engine::order_packages(c.all, c.enabled, order);
        ASSERT_FALSE(s.ok()) << c.message;
        EXPECT_NE(s.error().message.find(c.message), std::string::npos) << s.error().message;
    }
}

TEST(WorldConfTest, ParsesGameAndSwitchesAndReportsBadLines) {
    engine::WorldConf conf;
    ASSERT_TRUE(engine::parse_world_conf("# c\ngame = tolvane_game\nload_package_castle = false\n", "world.conf", conf)
                    .ok());
    EXPECT_EQ(conf.game, "tolvane_game");
    // The key is stored without its "load_package_" prefix; at() would throw if the switch had not
    // been stored at all.
    EXPECT_EQ(conf.load_package.at("castle"), false);

    // A line without "=", a switch that is neither true nor false, and an unknown key.
    for (const char* bad : {"game\n", "load_package_castle = perhaps\n", "colour = red\n"}) {
        tolvane::Result<void> s = engine::parse_world_conf(std::string("game = g\n") + bad, "world.conf", conf);
        ASSERT_FALSE(s.ok()) << bad;
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(s.error().message.rfind("world.conf:2:", 0), 0u) << s.error().message;
    }
    // Writing the settings out and reading them back must keep the package switches.
    engine::WorldConf round;
    ASSERT_TRUE(engine::parse_world_conf(engine::format_world_conf(conf), "w", round).ok());
    EXPECT_EQ(round.load_package, conf.load_package);
}

TEST(PackageLoadTest, EachPackageLoadsWithItsNameCurrentAndInOrder) {
    std::vector<std::string> seen;
    // The load function runs later, inside the fixture, so it copies the name and refers only to
    // `seen`, which outlives the fixture.
    auto recorder = [&seen](std::string name, std::vector<std::string> deps) {
        return tolvane::PackageInfo{name, deps, {}, [&seen, name](tolvane::Core& core) {
                                        seen.push_back(name + ":" + core.host().get_current_modname());
                                    }};
    };
    test::WorldFixture w({.packages = {recorder("b", {"a"}), recorder("a", {})}});
    // "b" is given first but depends on "a", so "a" loads before it. Each entry pairs the
    // package's own name with the one the host reported during its load.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:a", "b:b"}));
    // Once loading is over no package is current.
    EXPECT_EQ(w.host().get_current_modname(), "");
    EXPECT_EQ(w.host().get_modnames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(w.host().get_package("a"), nullptr);
    EXPECT_EQ(w.host().get_package("c"), nullptr);
}

// The interface of the package the registration cases load as.
struct RegpkgApi {
    // Names the one package that may provide this interface; provide_api refuses it from another.
    static constexpr std::string_view package = "regpkg";
};

TEST(PackageLoadTest, EveryKindOfRegistrationErrorStopsStartWithItsMessage) {
    struct Case {
        const char* what;
        // Run as the load function of a package named "regpkg".
        std::function<void(tolvane::Core&)> load;
        const char* message;
    };
    // A leading colon is not part of the item name: ":tool" is refused as "tool".
    const Case cases[] = {
        {"no name", [](tolvane::Core& c) { c.register_node("", {}); }, "Unable to register item: Name is nil"},
        {"forbidden name", [](tolvane::Core& c) { c.register_node(":tool", {}); },
         "Unable to register item: Name is forbidden: tool"},
        {"forbidden alias", [](tolvane::Core& c) { c.register_alias("node", "regpkg:a"); },
         "Unable to register alias: Name is forbidden: node"},
        {"unallowed characters", [](tolvane::Core& c) { c.register_node("regpkg:a-b", {}); },
         "Name regpkg:a-b does not follow naming conventions: contains unallowed characters"},
        {"override of nothing", [](tolvane::Core& c) { c.override_item("regpkg:none", [](tolvane::ItemDef&) {}); },
         "Attempt to override non-existent item regpkg:none"},
        {"override renames",
         [](tolvane::Core& c) {
             // The item exists here, so the new name is the only thing wrong.
             c.register_node("regpkg:a", {});
             c.override_item("regpkg:a", [](tolvane::ItemDef& d) { d.name = "regpkg:b"; });
         },
         "Attempt to redefine name of regpkg:a to"},
        {"entity without a name", [](tolvane::Core& c) { c.register_entity("", {}); },
         "Unable to register entity: Name is nil"},
        {"another package's interface",
         [](tolvane::Core& c) { c.provide_api<tolvane::StairsApi>(nullptr); },
         "The interface of package \"stairs\" can only be provided by that package, not by \"regpkg\""},
        {"interface provided twice",
         [](tolvane::Core& c) {
             c.provide_api<RegpkgApi>(std::make_shared<RegpkgApi>());
             // A fresh object of the same interface is refused too: one package provides its
             // interface once.
             c.provide_api<RegpkgApi>(std::make_shared<RegpkgApi>());
         },
         "The interface of package \"regpkg\" is already provided"},
        {"definition changed after registration",
         [](tolvane::Core& c) {
             c.register_node("regpkg:a", {});
             // Writes through the registry's pointer, which bypasses override_item; the start must
             // still notice.
             c.registered_nodes.find("regpkg:a")->extra["glow"] = tolvane::Value(true);
         },
         "item \"regpkg:a\" was changed after registration outside override_item"},
        // override_item tests the changes for a new name, then a new type,
        // and only then whether the item exists.
        {"override of a missing item that renames it",
         [](tolvane::Core& c) {
             // Three faults at once: a new name, a new type and no such item. The name is the one
             // reported.
             c.override_item("regpkg:missing", [](tolvane::ItemDef& d) {
                 d.name = "regpkg:other";
                 d.type = tolvane::ItemType::tool;
             });
         },
         "Attempt to redefine name of regpkg:missing to \"regpkg:other\""},
        {"override of a missing item that changes its type",
         [](tolvane::Core& c) {
             // With the name left alone the type is tested next, still ahead of the missing item.
             c.override_item("regpkg:missing", [](tolvane::ItemDef& d) { d.type = tolvane::ItemType::tool; });
         },
         "Attempt to redefine type of regpkg:missing to \"tool\""},
        {"override of a missing item",
         [](tolvane::Core& c) { c.override_item("regpkg:missing", [](tolvane::ItemDef& d) { d.light_source = 3; }); },
         "Attempt to override non-existent item regpkg:missing"},
        {"override that renames and retypes an item",
         [](tolvane::Core& c) {
             c.register_node("regpkg:a", {});
             c.override_item("regpkg:a", [](tolvane::ItemDef& d) {
                 // The type is assigned first, yet the name is reported: the order of the tests
                 // decides, not that of the assignments.
                 d.type = tolvane::ItemType::tool;
                 d.name = "regpkg:b";
             });
         },
         "Attempt to redefine name of regpkg:a to \"regpkg:b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tolvane::PackageInfo bad{"regpkg", {}, {}, c.load};
        // Each case starts a world of its own, so "regpkg:a" can be registered anew and no earlier
        // failure carries over.
        test::WorldFixture w({.packages = {bad}, .expect_start_failure = true});
        ASSERT_FALSE(w.start_status().ok());
        const std::string& m = w.start_status().error().message;
        EXPECT_NE(m.find(c.message), std::string::npos) << m;
        // Some messages, such as "Name is nil", hold no item name, so the package has to be named
        // besides.
        EXPECT_NE(m.find("regpkg"), std::string::npos) << m;
        EXPECT_FALSE(w.engine().started());
    }
}

// A stairs package that notes what it is asked to make.
class RecordingStairs : public tolvane::StairsApi {
public:
    // One entry for each request, such as "castle of castle:wall".
    std::vector<std::string> asked;
    void register_stair_and_slab(const tolvane::StairMaterial& m) override {
        asked.push_back(m.subname + " of " + m.recipe_item);
    }
};

TEST(PackageApiTest, AnInterfaceReachesThePackagesLoadedAfterItsProvider) {
    auto stairs = std::make_shared<RecordingStairs>();
    std::vector<std::string> seen;
    // Makes a package that looks for both interfaces while it loads, notes what it found and asks
    // for a stair only if the pointer is not null.
    auto asks = [&seen](std::string name, std::vector<std::string> optional) {
        return tolvane::PackageInfo{name, {}, optional, [&seen, name](tolvane::Core& core) {
                                        tolvane::StairsApi* s = core.api<tolvane::StairsApi>();
                                        seen.push_back(name + (s ? " has stairs" : " has no stairs") +
                                                       (core.api<tolvane::DoorsApi>() ? ", doors" : ", no doors"));
                                        if (s) s->register_stair_and_slab({.subname = name, .recipe_item = name + ":wall"});
                                    }};
    };
    // Captures the shared pointer by value, so the test and the core deal with the same object and
    // can be compared below.
    tolvane::PackageInfo stairs_pkg{"stairs", {}, {}, [stairs](tolvane::Core& core) {
                                        core.provide_api<tolvane::StairsApi>(stairs);
                                    }};
    // "castle" lists stairs and doors among its optional dependencies, so
    // stairs loads before it; "alpha" does not, and loads first by its name.
    test::WorldFixture w({.packages = {asks("castle", {"stairs", "doors"}), asks("alpha", {}), stairs_pkg}});
    // "alpha" sorts before "stairs", so it loads while nothing is provided and gets null. No
    // package provides doors, so "castle" gets null for it without failing.
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha has no stairs, no doors", "castle has stairs, no doors"}));
    EXPECT_EQ(stairs->asked, std::vector<std::string>{"castle of castle:wall"});
    // The interface can still be fetched after loading, and it is the very object that was
    // provided.
    EXPECT_EQ(w.core().api<tolvane::StairsApi>(), stairs.get());
    EXPECT_EQ(w.core().api<tolvane::DoorsApi>(), nullptr);
}

TEST(PackageLoadTest, RegistrationErrorStopsStartWithThePackageAndItem) {
    tolvane::PackageInfo bad{"badpkg", {}, {}, [](tolvane::Core& core) {
                                 // The item carries another package's prefix; the message must
                                 // name both the package that registered it and the item.
                                 core.register_node("otherpkg:thing", tolvane::ItemDef{});
                             }};
    test::WorldFixture w({.packages = {bad}, .expect_start_failure = true});
    ASSERT_FALSE(w.start_status().ok());
    const std::string& m = w.start_status().error().message;
    EXPECT_NE(m.find("badpkg"), std::string::npos) << m;
    EXPECT_NE(m.find("otherpkg:thing"), std::string::npos) << m;
}

}  // namespace
