// The crafting-recipe registry: shape matching, groups, tool repair,
// replacements, cooking and fuel queries.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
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

// Shared setup for the tests below: a small item table with groups, a registry reading it, and
// helpers that keep recipes and grids short. Recipes are not registered here, so each test starts
// with an empty registry and its own registration order.
class CraftRegistryTest : public ::testing::Test {
protected:
    // The groups are chosen so that ingredients can tell items apart: both planks are in "wood",
    // but only test:wood is also "flammable", so "group:wood,flammable" takes one of them and
    // "group:wood" takes both.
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

    // The type is left at its default, so these records count as shaped recipes. Each inner vector
    // is one row, and "" marks a cell that must stay empty.
    static CraftDef shaped(std::string output, std::vector<std::vector<std::string>> rows) {
        CraftDef d;
        d.output = std::move(output);
        d.recipe = std::move(rows);
        return d;
    }

    // A 3x3 grid from nine names ("" for empty cells).
    static std::vector<ItemStack> grid(std::vector<std::string> names) {
        // The size is not checked: a shorter list gives a shorter grid, which the test of odd
        // grids uses.
        std::vector<ItemStack> g;
        for (auto& n : names) g.push_back(n.empty() ? ItemStack() : ItemStack(n, 1));
        return g;
    }

    // A lookup that finds no recipe gives an empty stack, which prints as "". That is why ""
    // stands for "no recipe" in the expectations.
    std::string craft(const std::vector<ItemStack>& g) const {
        return reg.get_craft_result("normal", 3, g).item.to_string();
    }

    // The order of these members matters. The table is built over items and the registry is given
    // a pointer to it, so items is declared first and, as members are destroyed in reverse,
    // outlives both.
    engine::ItemRegistry items;
    test::ItemTable defs{items};
    CraftRegistry reg;
};

TEST_F(CraftRegistryTest, ShapesMatchAnywhereButOnlyAtTheirExactSize) {
    reg.register_craft(shaped("test:stick 4", {{"group:wood"}}));
    reg.register_craft(shaped("test:torch 4", {{"test:coal"}, {"test:stick"}}));
    // The empty cell at the lower left belongs to the shape: the recipe is 2 wide and 3 tall, and
    // the grid must be empty there too. In the mirrored case the box has the same size, but a
    // stick lies where the left column wants wood.
    reg.register_craft(shaped("test:axe", {{"group:wood", "group:wood"}, {"group:wood", "test:stick"}, {"", "test:stick"}}));

    // Nine names are read row by row, so index i is column i % 3 and row i / 3. Coal at 2 and a
    // stick at 5 both lie in column 2, in rows 0 and 1, and form a box 1 wide and 2 tall.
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

// All three recipes take test:wood. The group recipe came first but yields to the two that name
// the item, and of those the earlier one wins. Jungle wood fits the group alone, so it still
// reaches the first recipe.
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
    // The group stands before the named wood on purpose. In the first grid test:wood comes before
    // the jungle wood, so giving the group the first plank that fits would leave jungle wood for
    // "test:wood" and fail. The match has to try the other assignment.
    d.items = {"group:wood", "test:wood", "test:stick"};
    reg.register_craft(d);
    EXPECT_EQ(craft(grid({"test:stick", "", "test:wood", "", "test:junglewood", "", "", "", ""})), "test:coal 2");
    EXPECT_EQ(craft(grid({"test:stick", "", "test:wood", "", "test:wood", "", "", "", ""})), "test:coal 2");
    // The named wood needs "test:wood": two jungle planks leave it without one.
    EXPECT_EQ(craft(grid({"test:stick", "test:junglewood", "test:junglewood", "", "", "", "", "", ""})), "");
    // Two items cannot serve three ingredients, even though test:wood would fit two of them: one
    // filled cell counts for one ingredient.
    EXPECT_EQ(craft(grid({"test:stick", "test:wood", "", "", "", "", "", "", ""})), "");
}

TEST_F(CraftRegistryTest, DecrementsEveryUsedCellByOne) {
    reg.register_craft(shaped("test:stick 4", {{"group:wood"}, {"group:wood"}}));
    auto g = grid({"", "", "", "", "test:wood", "", "", "test:wood", ""});
    // The count does not multiply the output. One call is one craft, so five planks become four
    // and the result is still 4 sticks.
    g[4].count = 5;
    auto res = reg.get_craft_result("normal", 3, g);
    ASSERT_EQ(res.item.to_string(), "test:stick 4");
    // The returned grid has a cell for each input cell, empty ones included, so indexes in it
    // match the grid passed in.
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
    // Each pair is the ingredient used up and the item given back for it.
    d.replacements = {{"test:bucket_water", "test:bucket"}};
    reg.register_craft(d);

    // With a single full bucket, the decrement empties cell 0 and the empty bucket takes its
    // place, so nothing is left for the separate list.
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
    // A negative value takes wear off the repaired tool, and a positive one adds wear, as the last
    // case of this test shows.
    d.additional_wear = -0.02;
    reg.register_craft(d);
    const int bonus = 1311;   // 0.02 of 65536, rounded

    // The tools go into opposite corners, because repair depends on which items are present and
    // not on where they lie.
    auto two = [](ItemStack a, ItemStack b) {
        std::vector<ItemStack> g(9);
        g[2] = std::move(a);
        g[6] = std::move(b);
        return g;
    };
    auto res = reg.get_craft_result("normal", 3, two(ItemStack("test:pick", 1, 40000), ItemStack("test:pick", 1, 50000)));
    EXPECT_EQ(res.item.name, "test:pick");
    // The remaining uses add up: 65536 - 40000 = 25536 and 65536 - 50000 = 15536 make 41072, and
    // the bonus brings them to 42383. The wear is what is missing from 65536, here 23153.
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
    // A second registry is used so that the bonus recipe in reg cannot answer. The sum is 60000 +
    // 60000 - 65536 + 32768 = 87232, more than the full 65536, so no usable tool would be left.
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

    // Cooking and fuel look at a single item, so the grid is one cell wide with one stack in it.
    auto one = [](const std::string& n, int count = 1) { return std::vector<ItemStack>{ItemStack(n, count)}; };
    auto res = reg.get_craft_result("cooking", 1, one("test:desert_sand", 5));
    EXPECT_EQ(res.item.to_string(), "test:glass");
    // The glass recipe sets no cooktime and gets the default, while the coal recipe below keeps
    // its own 10.
    EXPECT_DOUBLE_EQ(res.time, CraftRegistry::kDefaultCookTime);
    EXPECT_EQ(res.decremented[0].to_string(), "test:desert_sand 4");
    EXPECT_DOUBLE_EQ(reg.get_craft_result("cooking", 1, one("test:tree")).time, 10);

    res = reg.get_craft_result("fuel", 1, one("test:jungletree"));
    // Fuel makes no item, so an empty item does not mean failure here. The time tells a match from
    // a miss: 30 for a tree, 0 for sand.
    EXPECT_TRUE(res.item.empty());
    EXPECT_DOUBLE_EQ(res.time, 30);
    EXPECT_TRUE(res.decremented[0].empty());

    EXPECT_DOUBLE_EQ(reg.get_craft_result("fuel", 1, one("test:sand")).time, 0);
    EXPECT_TRUE(reg.get_craft_result("cooking", 1, one("test:stick")).item.empty());
    EXPECT_TRUE(reg.get_craft_result("cooking", 1, {}).item.empty());
    // A method nobody registers for gives an empty result and does not throw. Unknown types are
    // refused when a recipe is registered, not when one is looked up.
    EXPECT_TRUE(reg.get_craft_result("baking", 1, one("test:sand")).item.empty());
    // Crafting does not see cooking recipes.
    EXPECT_TRUE(reg.get_craft_result("normal", 1, one("test:sand")).item.empty());
}

TEST_F(CraftRegistryTest, AliasesAreFollowedInRecipesAndGrids) {
    // When this is registered, neither old name means anything yet. The recipe must keep its names
    // as written and follow aliases later.
    reg.register_craft(shaped("old:stick 2", {{"old:wood"}}));
    defs.alias("old:wood", "test:wood");   // after the recipe
    defs.alias("old:stick", "test:stick");
    // The aliases went into the item table and not through the registry, so the registry has to be
    // told that names may now resolve differently before it is asked again.
    reg.invalidate_index();
    EXPECT_EQ(craft(grid({"test:wood", "", "", "", "", "", "", "", ""})), "test:stick 2");
    EXPECT_EQ(craft(grid({"old:wood", "", "", "", "", "", "", "", ""})), "test:stick 2");
    ASSERT_TRUE(reg.get_craft_recipe("test:stick").has_value());
    // The query follows the alias and ignores the count of 5. The record comes back as it was
    // written, with "old:stick 2" and not the resolved name.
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
    // Queries by output go by registration order alone. The group recipe comes first although a
    // craft lookup would prefer recipes without groups.
    EXPECT_EQ(reg.get_craft_recipe("test:stick")->output, "test:stick 4");
    EXPECT_FALSE(reg.get_craft_recipe("test:nothing").has_value());
}

TEST_F(CraftRegistryTest, MalformedRecordsAreRefusedAtRegistration) {
    // Each record has one defect, so a throw can be traced to it.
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
    // A negative burntime is refused, whereas a cooktime of -1 is accepted and means the default,
    // as the random test below relies on.
    bad[4].burntime = -1;
    for (const auto& d : bad) EXPECT_THROW(reg.register_craft(d), tolvane::RegistrationError) << d.type;
    // A refused record must leave nothing behind, so the registry is still empty after all five.
    EXPECT_EQ(reg.size(), 0u);
}

TEST_F(CraftRegistryTest, OddGridsAreAnsweredNotThrown) {
    reg.register_craft(shaped("test:stick 4", {{"group:wood"}}));
    // Columns and rows come from dividing by the width, so a width of zero or less has to be
    // answered before any such arithmetic.
    EXPECT_TRUE(reg.get_craft_result("normal", 0, grid({"test:wood"})).item.empty());
    EXPECT_TRUE(reg.get_craft_result("normal", -3, grid({"test:wood"})).item.empty());
    // A ragged last row is fine: the grid is read row by row.
    EXPECT_EQ(reg.get_craft_result("normal", 2, {ItemStack(), ItemStack(), ItemStack("test:wood")}).item.to_string(),
              "test:stick 4");
    // Unknown items match no group and no recipe.
    EXPECT_TRUE(reg.get_craft_result("normal", 1, {ItemStack("nobody:knows")}).item.empty());
}

// The registry's answers beside a plain scan over every recipe, written from
// the matching rules alone: recipes in registration order, those without
// groups before those with them, shapes cropped, shapeless items each taken
// once, aliases followed, replacements filling emptied cells.
class CraftScan {
public:
    // Only a reference is kept, so the table must outlive the scan. Names are resolved anew on
    // each query, which means an alias added later needs no invalidation here.
    explicit CraftScan(const tolvane::ItemDefs& defs) : defs_(defs) {}
    // Nothing is checked here. The caller registers the same record with the registry first, which
    // throws on a malformed one.
    void add(const CraftDef& d) { recipes_.push_back(d); }

    // Whether an ingredient as written takes an item of this (resolved) name.
    bool fits(const std::string& ingredient, const std::string& resolved) const {
        if (resolved.empty()) return false;
        if (is_group(ingredient)) {
            const tolvane::ItemDef* def = defs_.find_item(resolved);
            if (!def) return false;
            // Cuts off "group:" and adds a comma so that the last name ends like the others:
            // "group:wood,flammable" becomes "wood,flammable,". The loop then takes one name at a
            // time, and an item missing from any of the groups does not fit.
            std::string rest = ingredient.substr(6) + ",";
            for (std::size_t at; (at = rest.find(',')) != std::string::npos; rest.erase(0, at + 1))
                if (at > 0 && def->group(rest.substr(0, at)) <= 0) return false;
            return true;
        }
        // A count in an ingredient is dropped at the space, so "test:coal 3" asks for the same as
        // "test:coal" and still uses up one.
        return defs_.resolve_alias(ingredient.substr(0, ingredient.find(' '))) == resolved;
    }

    tolvane::CraftResult result(const std::string& method, int width, const std::vector<ItemStack>& items) const {
        tolvane::CraftResult none;
        // Without a match the caller gets its grid back unchanged as the decremented one, with no
        // item and no time.
        none.decremented = items;
        // This must come before any matching, because it also sets width_ and height_, which the
        // checks below read.
        const std::vector<std::string> cells = crop(width, items);
        if (cells.empty()) return none;
        if (method == "normal") {
            // Two passes over the same list give the order of preference: first recipes without
            // groups, then those with them, each in registration order. Shaped and shapeless
            // recipes compete in the same pass.
            for (const bool groups : {false, true})
                for (const auto& d : recipes_)
                    if ((d.type == "shaped" || d.type == "shapeless") && has_groups(d) == groups && matches(d, cells))
                        return finish(d, items);
            return none;
        }
        // A box of 1 by 1 means exactly one filled cell, wherever it lies in the grid. A second
        // stack makes the box larger and the lookup fails.
        if (width_ != 1 || height_ != 1) return none;
        for (const bool groups : {false, true})
            for (const auto& d : recipes_)
                if (d.type == method && has_groups(d) == groups && fits(single(d), cells[0])) return finish(d, items);
        return none;
    }

private:
    // Ingredients are collected from both fields, so a single ingredient written as a one-cell
    // shape is found just like one in the item list.
    static std::vector<std::string> texts(const CraftDef& d) {
        std::vector<std::string> all;
        for (const auto& i : d.items)
            if (!i.empty()) all.push_back(i);
        for (const auto& row : d.recipe)
            for (const auto& i : row)
                if (!i.empty()) all.push_back(i);
        return all;
    }
    // at(0) throws for a record without ingredients, which registration refuses.
    static std::string single(const CraftDef& d) { return texts(d).at(0); }
    static bool is_group(const std::string& t) { return t.rfind("group:", 0) == 0; }
    // One group among the ingredients is enough to move the whole recipe to the second pass.
    static bool has_groups(const CraftDef& d) {
        for (const auto& t : texts(d))
            if (is_group(t)) return true;
        return false;
    }

    // The grid's box of non-empty cells, row by row, as resolved names ("" empty).
    std::vector<std::string> crop(int width, const std::vector<ItemStack>& items) const {
        // The size is reset first, so an early return cannot leave the box of the previous grid
        // behind.
        width_ = height_ = 0;
        if (width <= 0) return {};
        // The bounds start inside out, so the first filled cell sets all four. If x1 is still -1
        // after the loop, the grid was empty.
        int x0 = width, x1 = -1, y0 = 1 << 20, y1 = -1;
        for (int i = 0; i < static_cast<int>(items.size()); ++i)
            if (!items[i].empty())
                x0 = std::min(x0, i % width), x1 = std::max(x1, i % width), y0 = std::min(y0, i / width),
                y1 = std::max(y1, i / width);
        if (x1 < 0) return {};
        width_ = x1 - x0 + 1;
        height_ = y1 - y0 + 1;
        std::vector<std::string> cells;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // The box can reach past the end of a ragged grid. With width 3 and four cells,
                // filled at 2 and 3, it is 3 by 2 and asks for indexes 4 and 5, which read as
                // empty.
                const std::size_t i = static_cast<std::size_t>(y * width + x);
                cells.push_back(i < items.size() && !items[i].empty() ? defs_.resolve_alias(items[i].name) : "");
            }
        return cells;
    }

    bool matches(const CraftDef& d, const std::vector<std::string>& cells) const {
        if (d.type == "shapeless") {
            std::vector<std::string> have;
            for (const auto& c : cells)
                if (!c.empty()) have.push_back(c);
            const std::vector<std::string> want = texts(d);
            // With equal numbers, placing every ingredient also uses up every item, so no separate
            // check for leftovers is needed.
            if (have.size() != want.size()) return false;
            std::vector<bool> used(have.size());
            // Tries items for ingredient k and goes on to k + 1, taking the choice back when the
            // rest cannot be placed. Taking the first fit for good would miss matches where a
            // group grabs the item a later ingredient needs by name. The lambda is passed to
            // itself because it cannot refer to itself by name.
            auto place = [&](auto& self, std::size_t k) -> bool {
                if (k == want.size()) return true;
                for (std::size_t i = 0; i < have.size(); ++i) {
                    if (used[i] || !fits(want[k], have[i])) continue;
                    used[i] = true;
                    if (self(self, k + 1)) return true;
                    used[i] = false;
                }
                return false;
            };
            return place(place, 0);
        }
        // The recipe is cropped as the grid was, so empty outer rows or columns in its record do
        // not count towards its size.
        int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1;
        for (int y = 0; y < static_cast<int>(d.recipe.size()); ++y)
            for (int x = 0; x < static_cast<int>(d.recipe[y].size()); ++x)
                if (!d.recipe[y][x].empty())
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        if (x1 - x0 + 1 != width_ || y1 - y0 + 1 != height_) return false;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const auto& row = d.recipe[y0 + y];
                const std::size_t rx = static_cast<std::size_t>(x0 + x);
                // Rows may differ in length, and a short row reads as empty beyond its end.
                const std::string want = rx < row.size() ? row[rx] : "";
                const std::string& have = cells[static_cast<std::size_t>(y * width_ + x)];
                // A cell must be empty in both or filled in both. An item lying where the recipe
                // has a gap spoils the match.
                if (want.empty() != have.empty() || (!want.empty() && !fits(want, have))) return false;
            }
        return true;
    }

    tolvane::CraftResult finish(const CraftDef& d, const std::vector<ItemStack>& items) const {
        tolvane::CraftResult res;
        if (d.type != "fuel") {
            res.item = ItemStack::parse(d.output);
            // The output follows aliases as well: a recipe written to give "old:stick 2" hands out
            // "test:stick 2".
            res.item.name = defs_.resolve_alias(res.item.name);
        }
        if (d.type == "cooking") res.time = d.cooktime < 0 ? CraftRegistry::kDefaultCookTime : d.cooktime;
        if (d.type == "fuel") res.time = d.burntime;
        res.decremented = items;
        for (auto& cell : res.decremented) {
            // Empty cells are passed through untouched, so a named stack of count 0 keeps its name
            // in the returned grid.
            if (cell.empty()) continue;
            // The name is resolved before the decrement, since the last item of a stack takes the
            // name with it and the replacements below still need it.
            const std::string resolved = defs_.resolve_alias(cell.name);
            if (cell.count > 1) --cell.count;
            else cell = ItemStack();
            // The first pair that fits is used and the rest are skipped, so a cell gives back at
            // most one replacement. It goes into the cell if that is now empty, otherwise into the
            // separate list.
            for (const auto& [from, to] : d.replacements) {
                if (!fits(from, resolved)) continue;
                if (cell.empty()) cell = ItemStack::parse(to);
                else res.replacements.push_back(ItemStack::parse(to));
                break;
            }
            // Whatever an empty stack may still carry is reset, so that comparing grids does not
            // depend on how a cell became empty.
            if (cell.empty()) cell = ItemStack();
        }
        return res;
    }

    const tolvane::ItemDefs& defs_;
    std::vector<CraftDef> recipes_;
    // The box of the last cropped grid, kept here so that matches() need not be given it. It is
    // mutable because the const lookup writes it.
    mutable int width_ = 0, height_ = 0;
};

TEST_F(CraftRegistryTest, IndexedLookupAnswersAsAScanOverEveryRecipe) {
    // These aliases exist before the first recipe is registered, so unlike the alias test above
    // this one never has to invalidate the index.
    defs.alias("old:wood", "test:wood");
    defs.alias("old:stick", "test:stick");
    // What the grids are filled with: real items, two old names and one item that is not defined.
    // The ingredients below cover the same ground and add groups and a count.
    const std::vector<std::string> names = {"test:tree", "test:jungletree", "test:wood", "test:junglewood",
                                            "test:stick", "test:coal", "test:sand", "test:desert_sand",
                                            "test:bucket_water", "old:wood", "old:stick", "nobody:knows"};
    const std::vector<std::string> ingredients = {
        "test:tree", "test:wood", "test:junglewood", "test:stick", "test:coal", "test:sand", "test:bucket_water",
        "old:wood", "old:stick", "test:coal 3", "group:wood", "group:tree", "group:sand", "group:wood,flammable",
        "group:flammable", "nobody:knows"};
    // The seed is fixed, so a failure comes back on the next run with the same recipes and grids.
    std::mt19937 rng(12);
    auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    auto chance = [&](unsigned percent) { return rng() % 100 < percent; };

    CraftScan scan(defs);
    std::vector<CraftDef> recipes;
    for (int n = 0; n < 120; ++n) {
        CraftDef d;
        const unsigned kind = rng() % 10;
        // Numbered outputs show which recipe answered, so a wrong choice between two matching
        // recipes is seen. One in ten gives an old name instead, to test aliases in outputs.
        d.output = (chance(10) ? "old:stick" : "test:out" + std::to_string(n)) + " " + std::to_string(1 + rng() % 4);
        if (!recipes.empty() && chance(20)) {
            // The same ingredients again, as the same or the other kind: the earlier must win.
            const CraftDef& earlier = recipes[rng() % recipes.size()];
            d.type = earlier.type;
            d.recipe = earlier.recipe;
            d.items = earlier.items;
            // Turns the items into a single row, hence the limit of three for a grid 3 wide. The
            // shapeless original and this row can then match the same grid, and the order of
            // registration must decide.
            if (d.type == "shapeless" && d.items.size() <= 3 && chance(50)) d.type = "shaped", d.recipe = {d.items}, d.items.clear();
        } else if (kind < 5) {
            const int w = 1 + static_cast<int>(rng() % 3), h = 1 + static_cast<int>(rng() % 3);
            d.recipe.assign(static_cast<std::size_t>(h), std::vector<std::string>(static_cast<std::size_t>(w)));
            for (auto& row : d.recipe)
                for (auto& cell : row) cell = chance(25) ? "" : pick(ingredients);
            // All cells may have come out empty above, and registration refuses such a shape, so
            // one cell is filled for certain.
            d.recipe[rng() % h][rng() % w] = pick(ingredients);
        } else if (kind < 8) {
            d.type = "shapeless";
            for (int i = 0, k = 1 + static_cast<int>(rng() % 4); i < k; ++i) d.items.push_back(pick(ingredients));
        } else {
            d.type = kind == 8 ? "cooking" : "fuel";
            d.items = {pick(ingredients)};
            d.cooktime = chance(50) ? -1 : static_cast<double>(rng() % 20);
            d.burntime = static_cast<double>(rng() % 40);
        }
        if (chance(25)) d.replacements = {{pick(ingredients), chance(80) ? "test:bucket" : "test:coal 2"}};
        // Both sides get the same records in the same order, because that order decides between
        // recipes that match the same grid.
        reg.register_craft(d);
        scan.add(d);
        recipes.push_back(d);
    }

    // A grid holding some recipe's ingredients (a fitting item for each) at a
    // random place, or cells drawn at random.
    auto item_for = [&](const std::string& ingredient) {
        std::vector<std::string> fitting;
        for (const auto& n : names)
            if (scan.fits(ingredient, defs.resolve_alias(n))) fitting.push_back(n);
        return fitting.empty() ? pick(names) : pick(fitting);
    };
    auto stack = [&](const std::string& name) {
        // Most stacks hold one item and are emptied by the craft. The others hold 2 to 6, which
        // sends replacements to the separate list.
        ItemStack s(name, chance(70) ? 1 : 2 + static_cast<int>(rng() % 5));
        if (chance(5)) s.metadata = "m";
        return s;
    };
    int matched = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<ItemStack> grid(9);
        const CraftDef& d = recipes[rng() % recipes.size()];
        if (chance(20)) {
            for (auto& cell : grid)
                if (chance(40)) cell = stack(pick(names));
        } else if (d.type == "shaped") {
            const int h = static_cast<int>(d.recipe.size()), w = static_cast<int>(d.recipe[0].size());
            // Moves the shape around within the 3x3 grid: a width of 2 can start in column 0 or 1,
            // a width of 3 only in column 0. Reading the width from the first row works because
            // generated rows are equally long.
            const int x0 = static_cast<int>(rng() % (4 - w)), y0 = static_cast<int>(rng() % (4 - h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (!d.recipe[y][x].empty()) grid[(y0 + y) * 3 + x0 + x] = stack(item_for(d.recipe[y][x]));
        } else {
            // Shuffled cell numbers give each ingredient a cell of its own. Cooking and fuel
            // recipes pass through here too, with one item.
            std::vector<std::size_t> free = {0, 1, 2, 3, 4, 5, 6, 7, 8};
            std::shuffle(free.begin(), free.end(), rng);
            for (std::size_t i = 0; i < d.items.size(); ++i) grid[free[i]] = stack(item_for(d.items[i]));
        }
        if (chance(10)) grid[rng() % 9] = chance(50) ? ItemStack() : stack(pick(names));   // spoil a cell
        if (chance(5)) grid[rng() % 9] = ItemStack("test:wood", 0);                         // a named empty stack

        const bool single = d.type == "cooking" || d.type == "fuel";
        const std::string method = single ? d.type : "normal";
        const int width = single && chance(70) ? 1 : 3;
        // Width 1 with two cells is a column of two. One filled cell still crops to a 1 by 1 box
        // there, so the empty one must not disturb the answer.
        if (width == 1) grid.resize(1 + rng() % 2);
        const tolvane::CraftResult want = scan.result(method, width, grid);
        const tolvane::CraftResult got = reg.get_craft_result(method, width, grid);
        // The method, width and cells are spelled out so that a failing round can be rebuilt by
        // hand.
        std::string shown = method + " " + std::to_string(width) + ":";
        for (const auto& c : grid) shown += " [" + c.to_string() + "]";
        EXPECT_EQ(got.item.to_string(), want.item.to_string()) << shown;
        EXPECT_EQ(got.time, want.time) << shown;
        EXPECT_EQ(got.decremented, want.decremented) << shown;
        EXPECT_EQ(got.replacements, want.replacements) << shown;
        if (method == "normal") {
            // The yes-or-no query must agree with the full lookup for the same grid.
            EXPECT_EQ(reg.has_normal_recipe(width, grid), !want.item.empty()) << shown;
        }
        // Fuel gives no item, so a time above 0 counts as a match as well.
        matched += !want.item.empty() || want.time > 0;
        // This comes midway so that the remaining 799 rounds compare answers given after the
        // flood.
        if (round == 700)   // a flood of names never seen: the registry starts its table afresh
            for (int i = 0; i < 5000; ++i) reg.has_normal_recipe(1, {ItemStack("flood:" + std::to_string(i))});
    }
    EXPECT_GT(matched, 500);   // most grids were built to match, so the comparison saw real answers
}

}  // namespace
