// The crafting-recipe registry: shape matching, groups, tool repair,
// replacements, cooking and fuel queries.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "engine/craft/craft_registry.h"
#include "engine/item_registry.h"
#include "tests/support/item_table.h"

namespace {

using engine::CraftRegistry;
using tolvane::CraftDef;
using tolvane::ItemStack;

class CraftRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        item("test:tree", tolvane::ItemType::node, {{"tree", 1}});
        item("test:jungletree", tolvane::ItemType::node, {{"tree", 1}});
        item("test:wood", tolvane::ItemType::node, {{"wood", 1}, {"flammable", 3}});
        item("test:junglewood", tolvane::ItemType::node, {{"wood", 1}});
        item("test:stick", tolvane::ItemType::craft, {});
        item("test:coal", tolvane::ItemType::craft, {});
        item("test:sand", tolvane::ItemType::node, {{"sand", 1}});
        item("test:desert_sand", tolvane::ItemType::node, {{"sand", 1}});
        item("test:pick", tolvane::ItemType::tool, {});
        item("test:axe", tolvane::ItemType::tool, {});
        item("test:bucket_water", tolvane::ItemType::craft, {});
        item("test:bucket", tolvane::ItemType::craft, {});
        reg.set_defs(&items);
    }

    void item(const std::string& name, tolvane::ItemType type, tolvane::Groups groups) {
        auto def = std::make_shared<tolvane::ItemDef>();
        def->name = name;
        def->type = type;
        def->groups = std::move(groups);
        defs.add(def);
    }

    static CraftDef shaped(std::string output, std::vector<std::vector<std::string>> rows) {
        CraftDef d;
        d.output = std::move(output);
        d.recipe = std::move(rows);
        return d;
    }

    // A 3x3 grid from nine names ("" for empty cells).
    static std::vector<ItemStack> grid(std::vector<std::string> names) {
        std::vector<ItemStack> g;
        for (auto& n : names) g.push_back(n.empty() ? ItemStack() : ItemStack(n, 1));
        return g;
    }

    std::string craft(const std::vector<ItemStack>& g) const {
        return reg.get_craft_result("normal", 3, g).item.to_string();
    }

    engine::ItemRegistry items;
    test::ItemTable defs{items};
    CraftRegistry reg;
};

TEST_F(CraftRegistryTest, ShapesMatchAnywhereButOnlyAtTheirExactSize) {
    reg.register_craft(shaped("test:stick 4", {{"group:wood"}}));
    reg.register_craft(shaped("test:torch 4", {{"test:coal"}, {"test:stick"}}));
    reg.register_craft(shaped("test:axe", {{"group:wood", "group:wood"}, {"group:wood", "test:stick"}, {"", "test:stick"}}));

    struct Case {
        std::vector<std::string> grid;
        std::string expected;
    } cases[] = {
        {{"", "", "", "", "", "", "", "", "test:wood"}, "test:stick 4"},              // one cell, any corner
        {{"test:junglewood", "", "", "", "", "", "", "", ""}, "test:stick 4"},         // any wood
        {{"test:wood", "test:wood", "", "", "", "", "", "", ""}, ""},                  // two cells: no recipe
        {{"", "", "test:coal", "", "", "test:stick", "", "", ""}, "test:torch 4"},     // the column, right side
        {{"test:coal", "test:stick", "", "", "", "", "", "", ""}, ""},                 // lying down: no
        {{"test:coal", "", "", "", "", "", "test:stick", "", ""}, ""},                 // gap between: taller shape
        {{"test:wood", "test:junglewood", "", "test:wood", "test:stick", "", "", "test:stick", ""}, "test:axe"},
        {{"", "test:wood", "test:wood", "", "test:stick", "test:wood", "", "test:stick", ""}, ""},  // mirrored: no
        {{"", "", "", "", "", "", "", "", ""}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(craft(grid(c.grid)), c.expected) << ::testing::PrintToString(c.grid);
}

TEST_F(CraftRegistryTest, RecipesWithoutGroupsWinThenTheEarliest) {
    reg.register_craft(shaped("test:coal", {{"group:wood"}}));
    reg.register_craft(shaped("test:stick", {{"test:wood"}}));
    reg.register_craft(shaped("test:bucket", {{"test:wood"}}));
    EXPECT_EQ(craft(grid({"test:wood", "", "", "", "", "", "", "", ""})), "test:stick");
    EXPECT_EQ(craft(grid({"test:junglewood", "", "", "", "", "", "", "", ""})), "test:coal");
}

TEST_F(CraftRegistryTest, ShapelessTakesEachIngredientOnce) {
    CraftDef d;
    d.type = "shapeless";
    d.output = "test:coal 2";
    d.items = {"group:wood", "test:wood", "test:stick"};
    reg.register_craft(d);
    EXPECT_EQ(craft(grid({"test:stick", "", "test:wood", "", "test:junglewood", "", "", "", ""})), "test:coal 2");
    EXPECT_EQ(craft(grid({"test:stick", "", "test:wood", "", "test:wood", "", "", "", ""})), "test:coal 2");
    // The named wood needs "test:wood": two jungle planks leave it without one.
    EXPECT_EQ(craft(grid({"test:stick", "test:junglewood", "test:junglewood", "", "", "", "", "", ""})), "");
    EXPECT_EQ(craft(grid({"test:stick", "test:wood", "", "", "", "", "", "", ""})), "");
}

TEST_F(CraftRegistryTest, DecrementsEveryUsedCellByOne) {
    reg.register_craft(shaped("test:stick 4", {{"group:wood"}, {"group:wood"}}));
    auto g = grid({"", "", "", "", "test:wood", "", "", "test:wood", ""});
    g[4].count = 5;
    auto res = reg.get_craft_result("normal", 3, g);
    ASSERT_EQ(res.item.to_string(), "test:stick 4");
    ASSERT_EQ(res.decremented.size(), 9u);
    EXPECT_EQ(res.decremented[4].to_string(), "test:wood 4");
    EXPECT_TRUE(res.decremented[7].empty());
    EXPECT_EQ(res.time, 0);
}

TEST_F(CraftRegistryTest, ReplacementsFillTheEmptiedCellOrComeBackSeparately) {
    CraftDef d;
    d.type = "shapeless";
    d.output = "test:coal";
    d.items = {"test:bucket_water", "test:sand"};
    d.replacements = {{"test:bucket_water", "test:bucket"}};
    reg.register_craft(d);

    auto g = grid({"test:bucket_water", "test:sand", "", "", "", "", "", "", ""});
    auto res = reg.get_craft_result("normal", 3, g);
    EXPECT_EQ(res.item.to_string(), "test:coal");
    EXPECT_EQ(res.decremented[0].to_string(), "test:bucket");
    EXPECT_TRUE(res.decremented[1].empty());
    EXPECT_TRUE(res.replacements.empty());

    g[0].count = 3;   // the cell still holds buckets: the empty one comes back apart
    res = reg.get_craft_result("normal", 3, g);
    EXPECT_EQ(res.decremented[0].to_string(), "test:bucket_water 2");
    ASSERT_EQ(res.replacements.size(), 1u);
    EXPECT_EQ(res.replacements[0].to_string(), "test:bucket");
}

TEST_F(CraftRegistryTest, ToolRepairAddsRemainingUsesAndTheAdditionalWear) {
    CraftDef d;
    d.type = "toolrepair";
    d.additional_wear = -0.02;
    reg.register_craft(d);
    const int bonus = 1311;   // 0.02 of 65536, rounded

    auto two = [](ItemStack a, ItemStack b) {
        std::vector<ItemStack> g(9);
        g[2] = std::move(a);
        g[6] = std::move(b);
        return g;
    };
    auto res = reg.get_craft_result("normal", 3, two(ItemStack("test:pick", 1, 40000), ItemStack("test:pick", 1, 50000)));
    EXPECT_EQ(res.item.name, "test:pick");
    EXPECT_EQ(res.item.wear, 40000 + 50000 - 65536 - bonus);
    EXPECT_TRUE(res.decremented[2].empty());
    EXPECT_TRUE(res.decremented[6].empty());

    // Two barely worn tools: wear cannot go below 0.
    res = reg.get_craft_result("normal", 3, two(ItemStack("test:pick", 1, 100), ItemStack("test:pick", 1, 200)));
    EXPECT_EQ(res.item.wear, 0);

    // Not the same tool, not tools, or three of them: nothing.
    EXPECT_TRUE(reg.get_craft_result("normal", 3, two(ItemStack("test:pick", 1, 9), ItemStack("test:axe", 1, 9))).item.empty());
    EXPECT_TRUE(reg.get_craft_result("normal", 3, two(ItemStack("test:stick"), ItemStack("test:stick"))).item.empty());
    auto three = two(ItemStack("test:pick", 1, 9), ItemStack("test:pick", 1, 9));
    three[0] = ItemStack("test:pick", 1, 9);
    EXPECT_TRUE(reg.get_craft_result("normal", 3, three).item.empty());

    // With a penalty, two nearly broken tools give nothing at all.
    CraftRegistry harsh(&items);
    d.additional_wear = 0.5;
    harsh.register_craft(d);
    EXPECT_TRUE(harsh.get_craft_result("normal", 3, two(ItemStack("test:pick", 1, 60000), ItemStack("test:pick", 1, 60000)))
                    .item.empty());
}

TEST_F(CraftRegistryTest, CookingAndFuelAnswerOneItem) {
    CraftDef glass;
    glass.type = "cooking";
    glass.output = "test:glass";
    glass.items = {"group:sand"};
    reg.register_craft(glass);
    CraftDef coal;
    coal.type = "cooking";
    coal.output = "test:coal";
    coal.recipe = {{"test:tree"}};   // the single ingredient may also be written as a one-cell shape
    coal.cooktime = 10;
    reg.register_craft(coal);
    CraftDef fuel;
    fuel.type = "fuel";
    fuel.items = {"group:tree"};
    fuel.burntime = 30;
    reg.register_craft(fuel);

    auto one = [](const std::string& n, int count = 1) { return std::vector<ItemStack>{ItemStack(n, count)}; };
    auto res = reg.get_craft_result("cooking", 1, one("test:desert_sand", 5));
    EXPECT_EQ(res.item.to_string(), "test:glass");
    EXPECT_DOUBLE_EQ(res.time, CraftRegistry::kDefaultCookTime);
    EXPECT_EQ(res.decremented[0].to_string(), "test:desert_sand 4");
    EXPECT_DOUBLE_EQ(reg.get_craft_result("cooking", 1, one("test:tree")).time, 10);

    res = reg.get_craft_result("fuel", 1, one("test:jungletree"));
    EXPECT_TRUE(res.item.empty());
    EXPECT_DOUBLE_EQ(res.time, 30);
    EXPECT_TRUE(res.decremented[0].empty());

    EXPECT_DOUBLE_EQ(reg.get_craft_result("fuel", 1, one("test:sand")).time, 0);
    EXPECT_TRUE(reg.get_craft_result("cooking", 1, one("test:stick")).item.empty());
    EXPECT_TRUE(reg.get_craft_result("cooking", 1, {}).item.empty());
    EXPECT_TRUE(reg.get_craft_result("baking", 1, one("test:sand")).item.empty());
    // Crafting does not see cooking recipes.
    EXPECT_TRUE(reg.get_craft_result("normal", 1, one("test:sand")).item.empty());
}

TEST_F(CraftRegistryTest, AliasesAreFollowedInRecipesAndGrids) {
    reg.register_craft(shaped("old:stick 2", {{"old:wood"}}));
    defs.alias("old:wood", "test:wood");   // after the recipe
    defs.alias("old:stick", "test:stick");
    reg.invalidate_index();
    EXPECT_EQ(craft(grid({"test:wood", "", "", "", "", "", "", "", ""})), "test:stick 2");
    EXPECT_EQ(craft(grid({"old:wood", "", "", "", "", "", "", "", ""})), "test:stick 2");
    ASSERT_TRUE(reg.get_craft_recipe("test:stick").has_value());
    EXPECT_EQ(reg.get_craft_recipe("old:stick 5")->output, "old:stick 2");
}

TEST_F(CraftRegistryTest, RecipeQueriesByOutput) {
    reg.register_craft(shaped("test:stick 4", {{"group:wood"}}));
    reg.register_craft(shaped("test:stick", {{"test:tree"}, {"test:tree"}}));
    reg.register_craft(shaped("test:coal", {{"test:tree"}}));
    auto all = reg.get_all_craft_recipes("test:stick");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].output, "test:stick 4");
    EXPECT_EQ(all[1].recipe.size(), 2u);
    EXPECT_EQ(reg.get_craft_recipe("test:stick")->output, "test:stick 4");
    EXPECT_FALSE(reg.get_craft_recipe("test:nothing").has_value());
}

TEST_F(CraftRegistryTest, MalformedRecordsAreRefusedAtRegistration) {
    std::vector<CraftDef> bad(5);
    bad[0].type = "baking";
    bad[0].output = "test:coal";
    bad[0].recipe = {{"test:wood"}};
    bad[1].recipe = {{"test:wood"}};                // no output
    bad[2].output = "test:coal";
    bad[2].recipe = {{"", ""}, {"", ""}};           // no ingredient
    bad[3].type = "cooking";
    bad[3].output = "test:coal";
    bad[3].items = {"test:wood", "test:tree"};      // two ingredients
    bad[4].type = "fuel";
    bad[4].items = {"test:wood"};
    bad[4].burntime = -1;
    for (const auto& d : bad) EXPECT_THROW(reg.register_craft(d), tolvane::RegistrationError) << d.type;
    EXPECT_EQ(reg.size(), 0u);
}

TEST_F(CraftRegistryTest, OddGridsAreAnsweredNotThrown) {
    reg.register_craft(shaped("test:stick 4", {{"group:wood"}}));
    EXPECT_TRUE(reg.get_craft_result("normal", 0, grid({"test:wood"})).item.empty());
    EXPECT_TRUE(reg.get_craft_result("normal", -3, grid({"test:wood"})).item.empty());
    // A ragged last row is fine: the grid is read row by row.
    EXPECT_EQ(reg.get_craft_result("normal", 2, {ItemStack(), ItemStack(), ItemStack("test:wood")}).item.to_string(),
              "test:stick 4");
    // Unknown items match no group and no recipe.
    EXPECT_TRUE(reg.get_craft_result("normal", 1, {ItemStack("nobody:knows")}).item.empty());
}

}  // namespace
