// Recipe and alias debugging ("mod_debugging"): after loading, each recipe
// naming an item that does not exist is reported with where it was registered.

#include <gtest/gtest.h>

#include <algorithm>

#include "builtin/game/core.h"
#include "builtin/game/mod_debugging.h"
#include "tests/support/world_fixture.h"

using namespace test;
using tolvane::CraftDef;
using tolvane::LogLevel;

namespace {

// Builds a recipe from rows of ingredient names and leaves the type at its default; the cooking
// and fuel recipes below set theirs by hand and fill items instead of rows.
CraftDef shaped(const std::string& output, std::vector<std::vector<std::string>> rows) {
    CraftDef d;
    d.output = output;
    d.recipe = std::move(rows);
    return d;
}

int recipe_line = 0;   // the line of the faulty registration below

// The order of registrations matters, because the test checks the reported numbers: the recipe for
// "plank 9" is the fourth and the cooking recipe the sixth. A recipe inserted before them shifts
// both.
tolvane::PackageInfo debug_package() {
    return {"dbgpkg", {}, {}, [](tolvane::Core& core) {
                tolvane::ItemDef wood;
                wood.groups = {{"wood", 1}, {"flammable", 2}};
                core.register_node("dbgpkg:wood", wood);
                core.register_craftitem("dbgpkg:plank", {});
                // Empty slots, a group, two groups together, an alias made later.
                core.register_craft(shaped("dbgpkg:plank 4", {{"dbgpkg:wood", ""}, {"", "group:wood"}}));
                // One ingredient may ask for several groups at once; dbgpkg:wood belongs to both,
                // so nothing is reported.
                core.register_craft(shaped("dbgpkg:plank", {{"group:wood,flammable"}}));
                // The alias does not exist yet at this point. The recipe passes only because the
                // check runs after loading has finished.
                core.register_craft(shaped("dbgpkg:plank 2", {{"dbgpkg:old_wood"}}));
                // The sum names the line directly below, so the faulty registration must stay
                // there, with no line put in between, or the expected place no longer matches.
                recipe_line = __LINE__ + 1;
                core.register_craft(shaped("dbgpkg:plank 9", {{"dbgpkg:wood", "default:nosuchitem"}}));
                // dbgpkg:wood has the first group but not the second. One item must satisfy all
                // the groups, so the ingredient is reported whole.
                core.register_craft(shaped("dbgpkg:plank", {{"group:wood,nosuchgroup"}}));
                CraftDef cooking;
                cooking.type = "cooking";
                cooking.output = "dbgpkg:plank";
                cooking.items = {"dbgpkg:gone"};
                core.register_craft(cooking);
                CraftDef fuel;
                fuel.type = "fuel";
                fuel.items = {"dbgpkg:nosuchfuel"};
                core.register_craft(fuel);      // no output: never checked
                core.register_alias("dbgpkg:old_wood", "dbgpkg:wood");
            }};
}

}  // namespace

TEST(RecipeDebugging, ReportsMissingItemsWithTheRegistrationPlaceAfterLoading) {
    WorldFixture w({.packages = {debug_package()}, .settings = {{"mod_debugging", "true"}}});
    EXPECT_TRUE(w.logged(LogLevel::action, "Mod debugging enabled"));
    EXPECT_FALSE(w.logged(LogLevel::error, "missing item")) << "the check waits for the first server step";
    // The first step runs the check, so the log and the printed lines are read only after it.
    w.step();

    std::vector<std::string> errors;
    for (const auto& [level, line] : w.log_lines())
        if (level == LogLevel::error) errors.push_back(line);
    // The comparison takes in every error line in the log, in order, so an unrelated error fails
    // it too. The output is named without its count: "dbgpkg:plank 9" appears as dbgpkg:plank.
    const std::vector<std::string> expected = {
        "missing item default:nosuchitem in recipe for dbgpkg:plank",
        "missing item group:wood,nosuchgroup in recipe for dbgpkg:plank",
        "missing item dbgpkg:gone in recipe for dbgpkg:plank",
    };
    EXPECT_EQ(errors, expected);

    // Each report is followed on standard output by where the recipe came from.
    const auto& printed = w.printed_lines();
    // Stops the test before printed[0] and printed[2] are read if reports are lacking.
    ASSERT_EQ(printed.size(), 3u);
    const std::string place = std::string("mod_debugging_test.cpp:") + std::to_string(recipe_line);
    EXPECT_NE(printed[0].find("recipe registered by package dbgpkg at "), std::string::npos) << printed[0];
    EXPECT_NE(printed[0].find(place), std::string::npos) << printed[0];
    // The number counts the package's recipes in order of registration, including the three before
    // it that had nothing to report.
    EXPECT_NE(printed[0].find("(recipe 4 of the package)"), std::string::npos) << printed[0];
    EXPECT_NE(printed[2].find("(recipe 6 of the package)"), std::string::npos) << printed[2];

    // Watching changes nothing: the recipes reached the registry.
    EXPECT_EQ(w.core().debugging->recipes().size(), 6u);
    EXPECT_TRUE(w.host().get_craft_recipe("dbgpkg:plank").has_value());
}

TEST(RecipeDebugging, IsOffUnlessTheSettingAsks) {
    WorldFixture w({.packages = {debug_package()}});
    w.step();
    EXPECT_FALSE(w.logged(LogLevel::error, "missing item"));
    // Without the setting the pointer stays null, so code must test it before asking for
    // recipes().
    EXPECT_EQ(w.core().debugging, nullptr);
}

TEST(RecipeDebugging, StripNameTakesTheItemNameOfAnItemString) {
    struct Case {
        std::optional<std::string> in, out;
    } cases[] = {
        {"mod:item 99", "mod:item"}, {":mod:item", "mod:item"}, {"\"mod:item\"", "mod:item"},
        {"", ""},                    {"   ", "   "},           {std::nullopt, std::nullopt},
        {"  mod:x 2", "mod:x"},
    };
    // The count, a leading colon, quotes and leading spaces are removed, so "  mod:x 2" gives
    // "mod:x". Text without a name, empty or blank, comes back unchanged, and an absent value
    // stays absent; value_or only supplies a label for the failure message.
    for (const auto& c : cases) EXPECT_EQ(tolvane::strip_name(c.in), c.out) << c.in.value_or("(none)");
}
