// The hand, the tools and the base recipes, checked against their tables.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/world_fixture.h"

namespace {

using tolvane::ItemStack;

// One capability row: "group l1 l2 l3 uses maxlevel", "-" for a level without time.
struct ToolRow {
    // An empty name marks the hand, and the test branches on that.
    std::string name, description, image;
    double punch;
    int drop_level;
    // One string per capability group. Their number is compared too, so a group that is missing
    // here fails the test.
    std::vector<std::string> caps;
};

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const std::vector<ToolRow>& tool_table() {
    static const std::vector<ToolRow> rows = {
        {"default:pick_wood", "Wooden Pickaxe", "default_tool_woodpick.png", 1.2, 0,
         {"cracky - 2.00 1.20 10 1", "fleshy - 0.95 0.6 15 1"}},
        {"default:pick_stone", "Stone Pickaxe", "default_tool_stonepick.png", 1.3, 0,
         {"cracky 3.00 1.20 0.80 20 1", "fleshy - 0.7 0.5 25 1"}},
        {"default:pick_steel", "Steel Pickaxe", "default_tool_steelpick.png", 1.0, 1,
         {"cracky 4.00 1.60 1.00 30 2", "fleshy - 0.6 0.35 35 1"}},
        {"default:pick_mese", "Mese Pickaxe", "default_tool_mesepick.png", 0.65, 3,
         {"cracky 2.0 1.0 0.5 20 3", "crumbly 2.0 1.0 0.5 20 3", "snappy 2.0 1.0 0.5 20 3", "fleshy - 0.6 0.5 80 1"}},
        {"default:shovel_wood", "Wooden Shovel", "default_tool_woodshovel.png", 1.2, 0,
         {"crumbly 3.00 0.80 0.50 10 1", "fleshy - 1.05 0.70 25 1"}},
        {"default:shovel_stone", "Stone Shovel", "default_tool_stoneshovel.png", 1.4, 0,
         {"crumbly 1.50 0.50 0.30 20 1", "fleshy - 0.75 0.50 40 1"}},
        {"default:shovel_steel", "Steel Shovel", "default_tool_steelshovel.png", 1.1, 1,
         {"crumbly 1.50 0.70 0.60 30 2", "fleshy - 0.45 0.30 50 1"}},
        {"default:axe_wood", "Wooden Axe", "default_tool_woodaxe.png", 1.0, 0,
         {"choppy - 1.40 0.80 10 1", "fleshy - 0.70 0.50 5 1"}},
        {"default:axe_stone", "Stone Axe", "default_tool_stoneaxe.png", 1.2, 0,
         {"choppy 3.00 1.00 0.60 20 1", "fleshy - 0.60 0.40 15 1"}},
        {"default:axe_steel", "Steel Axe", "default_tool_steelaxe.png", 0.9, 1,
         {"choppy 3.00 1.60 1.00 30 2", "fleshy - 0.40 0.25 25 1"}},
        {"default:sword_wood", "Wooden Sword", "default_tool_woodsword.png", 0.9, 0,
         {"fleshy - 1.10 0.60 10 1", "snappy - 0.9 0.45 10 1", "choppy - - 0.90 20 0"}},
        {"default:sword_stone", "Stone Sword", "default_tool_stonesword.png", 1.1, 0,
         {"fleshy - 0.80 0.40 20 1", "snappy - 0.75 0.35 20 1", "choppy - - 0.70 20 0"}},
        {"default:sword_steel", "Steel Sword", "default_tool_steelsword.png", 0.8, 1,
         {"fleshy 2.00 0.80 0.40 10 2", "snappy - 0.70 0.30 40 1", "choppy - - 0.65 40 0"}},
        {"", "", "", 0.9, 0,
         {"fleshy - 0.75 0.6 0 1", "crumbly - 3.00 0.70 0 1", "snappy - - 0.40 0 1",
          "oddly_breakable_by_hand 7.00 4.00 1.40 0 3"}},
    };
    return rows;
}

// Returns the numbers and hands the group name back through the second argument. For example
// "cracky - 2.00 1.20 10 1" gives group cracky, 2.0 for level 2, 1.2 for level 3, 10 uses and
// maxlevel 1, with nothing set for level 1.
tolvane::GroupCap parse_cap(const std::string& row, std::string& group) {
    std::istringstream in(row);
    tolvane::GroupCap cap;
    in >> group;
    for (int level = 1; level <= 3; ++level) {
        std::string t;
        in >> t;
        // A dash leaves the level untouched rather than storing 0, because a level without a time
        // is not the same as one with a time of zero. Other text that is not a number makes stod
        // throw.
        if (t != "-") cap.times[level] = std::stod(t);
    }
    in >> cap.uses >> cap.maxlevel;
    return cap;
}

TEST(ToolTableTest, TheHandAndEveryToolCarryExactlyTheirCapabilities) {
    test::WorldFixture w({.packages = {"default"}});
    for (const ToolRow& row : tool_table()) {
        SCOPED_TRACE(row.name.empty() ? "the hand" : row.name);
        const tolvane::ItemDef* def = w.host().item_defs().find_item(row.name);
        // Stops the whole test, not just this row, since the lines below read through the pointer.
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->type, row.name.empty() ? tolvane::ItemType::none : tolvane::ItemType::tool);
        EXPECT_EQ(def->description, row.description);
        const bool shovel = row.name.find("shovel") != std::string::npos;
        // Shovels are held with their image turned by a quarter, so the wooden one expects
        // default_tool_woodshovel.png^[transformR90. The hand has an image of its own, and the
        // other tools must leave this field empty.
        EXPECT_EQ(def->wield_image, shovel ? row.image + "^[transformR90" : (row.name.empty() ? "wieldhand.png" : ""));
        // The hand's row has an empty image, and its inventory image and stack limit are not
        // checked.
        if (!row.name.empty()) {
            EXPECT_EQ(def->inventory_image, row.image);
            EXPECT_EQ(def->stack_max_value(), 1);
        }
        ASSERT_TRUE(def->tool_capabilities.has_value());
        const tolvane::ToolCapabilities& caps = *def->tool_capabilities;
        EXPECT_DOUBLE_EQ(caps.full_punch_interval, row.punch);
        EXPECT_EQ(caps.max_drop_level, row.drop_level);
        // The equal count and the lookup of each listed group below together prove that the tool
        // has these groups and no more.
        EXPECT_EQ(caps.groupcaps.size(), row.caps.size());
        for (const std::string& cap_row : row.caps) {
            std::string group;
            // This call also fills in group, so it must come before the trace and the lookup that
            // use it.
            const tolvane::GroupCap want = parse_cap(cap_row, group);
            SCOPED_TRACE(group);
            auto it = caps.groupcaps.find(group);
            ASSERT_NE(it, caps.groupcaps.end());
            // Compares all the times at once, so a time for a level marked with a dash fails as
            // well. Exact comparison works because 1.20 in a row and 1.2 in code parse to the same
            // double.
            EXPECT_EQ(it->second.times, want.times);
            EXPECT_EQ(it->second.uses, want.uses);
            EXPECT_EQ(it->second.maxlevel, want.maxlevel);
        }
    }
    const tolvane::ItemDef* hand = w.host().item_defs().find_item("");
    // The hand alone has its scale checked, as ToolRow has no column for it.
    EXPECT_EQ(hand->wield_scale, (tolvane::Pos{1, 1, 2.5}));
}

// Shaped recipes: output, count, rows with cells separated by spaces and
// rows by "/"; "." is an empty cell. Group ingredients are filled with one
// member each: W planks, S cobble, D sand.
struct RecipeRow {
    const char* output;
    // Compared with the crafted stack, so a recipe that gives the right item in the wrong number
    // fails.
    int count;
    const char* shape;
};

// Holds the 36 shaped recipes that the total at the end of this file counts on, so a recipe added
// to the base package needs a row here and a higher total there.
const RecipeRow kShaped[] = {
    {"default:wood", 4, "T"},
    {"default:stick", 4, "W"},
    {"default:fence_wood", 2, "K K K/K K K"},
    {"default:sign_wall", 1, "W W W/W W W/. K ."},
    {"default:torch", 4, "C/K"},
    {"default:pick_wood", 1, "W W W/. K ./. K ."},
    {"default:pick_stone", 1, "S S S/. K ./. K ."},
    {"default:pick_steel", 1, "I I I/. K ./. K ."},
    {"default:pick_mese", 1, "M M M/. K ./. K ."},
    {"default:shovel_wood", 1, "W/K/K"},
    {"default:shovel_stone", 1, "S/K/K"},
    {"default:shovel_steel", 1, "I/K/K"},
    {"default:axe_wood", 1, "W W/W K/. K"},
    {"default:axe_stone", 1, "S S/S K/. K"},
    {"default:axe_steel", 1, "I I/I K/. K"},
    {"default:sword_wood", 1, "W/W/K"},
    {"default:sword_stone", 1, "S/S/K"},
    {"default:sword_steel", 1, "I/I/K"},
    {"default:rail", 15, "I . I/I K I/I . I"},
    {"default:chest", 1, "W W W/W . W/W W W"},
    {"default:chest_locked", 1, "W W W/W I W/W W W"},
    {"default:furnace", 1, "S S S/S . S/S S S"},
    {"default:steelblock", 1, "I I I/I I I/I I I"},
    {"default:steel_ingot", 9, "IB"},
    {"default:sandstone", 1, "D D/D D"},
    {"default:sand", 4, "SS"},
    {"default:clay", 1, "L L/L L"},
    {"default:brick", 1, "R R/R R"},
    {"default:clay_brick", 4, "BR"},
    {"default:paper", 1, "P P P"},
    {"default:book", 1, "A/A/A"},
    {"default:bookshelf", 1, "W W W/B B B/W W W"},
    {"default:ladder", 1, "K . K/K K K/K . K"},
    {"default:mese", 1, "M M M/M M M/M M M"},
    {"default:mese_crystal", 9, "MB"},
    {"default:mese_crystal_fragment", 9, "M"},
};

// Turns a cell code into an item name, with the dot giving an empty name. An unknown code makes
// at() throw, so a typing error in a shape fails the test instead of passing as an empty cell.
std::string ingredient(const std::string& code) {
    static const std::map<std::string, std::string> codes = {
        {"W", "default:wood"},          {"S", "default:cobble"},      {"T", "default:tree"},
        {"K", "default:stick"},         {"I", "default:steel_ingot"}, {"IB", "default:steelblock"},
        {"M", "default:mese_crystal"},  {"MB", "default:mese"},       {"C", "default:coal_lump"},
        {"D", "default:sand"},          {"SS", "default:sandstone"},  {"L", "default:clay_lump"},
        {"R", "default:clay_brick"},    {"BR", "default:brick"},      {"P", "default:papyrus"},
        {"A", "default:paper"},         {"B", "default:book"},        {".", ""},
    };
    return codes.at(code);
}

// The shape laid into a 3 x 3 grid at its upper left.
std::vector<ItemStack> grid_of(const std::string& shape) {
    // Nine empty stacks, row by row. A shape must fit into three rows of three cells, because the
    // index below is not limited otherwise.
    std::vector<ItemStack> grid(9);
    std::istringstream rows(shape);
    std::string row;
    // For "W W/W K/. K" the rows put wood into cells 0, 1 and 3 and sticks into cells 4 and 7; the
    // rest stay empty.
    for (int y = 0; std::getline(rows, row, '/'); ++y) {
        std::istringstream cells(row);
        std::string cell;
        // The column moves on for a dot as well, which is what keeps the stick of the last row in
        // the middle.
        for (int x = 0; cells >> cell; ++x)
            if (!ingredient(cell).empty()) grid[y * 3 + x] = ItemStack(ingredient(cell), 1);
    }
    return grid;
}

TEST(RecipeTableTest, EveryShapedRecipeCraftsItsOutput) {
    test::WorldFixture w({.packages = {"default"}});
    for (const RecipeRow& r : kShaped) {
        SCOPED_TRACE(std::string(r.output) + " from " + r.shape);
        // Narrow shapes keep the full width of 3, so "W/K/K" fills cells 0, 3 and 6 and the recipe
        // must still be recognised.
        const tolvane::CraftResult res = w.host().get_craft_result("normal", 3, grid_of(r.shape));
        EXPECT_EQ(res.item, ItemStack(r.output, r.count));
        // Each filled cell held one item, so an empty remainder means that the craft used up one
        // of each and left nothing behind.
        for (const ItemStack& left : res.decremented) EXPECT_TRUE(left.empty());
    }
}

TEST(RecipeTableTest, GroupsAndOnlyTheNamedTrunkServe) {
    test::WorldFixture w({.packages = {"default"}});
    auto craft = [&](std::vector<ItemStack> grid) { return w.host().get_craft_result("normal", 3, grid).item; };
    // Puts the item into the centre cell, whereas the shape table starts at the upper left, so a
    // match here also shows that a small recipe may lie anywhere in the grid.
    auto one = [](const char* item) {
        std::vector<ItemStack> g(9);
        g[4] = ItemStack(item, 1);
        return g;
    };
    // The planks recipe takes default:tree by name, so another trunk gives nothing.
    EXPECT_TRUE(craft(one("default:jungletree")).empty());
    // The stick recipe takes any member of a group: the shape table fills it with default:wood,
    // this line with acacia.
    EXPECT_EQ(craft(one("default:acacia_wood")), ItemStack("default:stick", 4));
    // Seven desert cobbles and one mossy cobble around an empty centre show that the members of a
    // group may be mixed within one recipe.
    std::vector<ItemStack> furnace(9, ItemStack("default:desert_cobble", 1));
    furnace[4] = ItemStack();
    furnace[0] = ItemStack("default:mossycobble", 1);
    EXPECT_EQ(craft(furnace), ItemStack("default:furnace", 1));
    // Two kinds of sand laid crosswise in cells 0, 1, 3 and 4, so each kind appears in both rows
    // and both columns of the square.
    std::vector<ItemStack> sandstone = {ItemStack("default:sand", 1), ItemStack("default:desert_sand", 1), {},
                                        ItemStack("default:desert_sand", 1), ItemStack("default:sand", 1), {},
                                        {}, {}, {}};
    EXPECT_EQ(craft(sandstone), ItemStack("default:sandstone", 1));
    // Shapes are not mirrored: the axe's blade on the right is no axe.
    std::vector<ItemStack> mirrored = grid_of("W W/K W/K .");
    EXPECT_TRUE(craft(mirrored).empty());
}

TEST(RecipeTableTest, CookingAndFuelAnswerTheirTables) {
    test::WorldFixture w({.packages = {"default"}});
    struct Cook {
        const char* source;
        const char* result;
    };
    // Both sands must give glass, so these five sources are served by the four cooking recipes
    // counted below.
    for (const Cook& c : {Cook{"default:sand", "default:glass"}, Cook{"default:desert_sand", "default:glass"},
                          Cook{"default:cobble", "default:stone"}, Cook{"default:iron_lump", "default:steel_ingot"},
                          Cook{"default:clay_lump", "default:clay_brick"}}) {
        SCOPED_TRACE(c.source);
        // Cooking takes a single input, hence a grid of width 1 with one stack.
        const auto r = w.host().get_craft_result("cooking", 1, {ItemStack(c.source, 1)});
        EXPECT_EQ(r.item, ItemStack(c.result, 1));
        EXPECT_DOUBLE_EQ(r.time, 3.0);   // no recipe gives a time: the default
    }
    struct Fuel {
        const char* item;
        double seconds;
    };
    // The three entries with 0 seconds are items that do not burn. They guard against a fuel
    // recipe that reaches too far, such as one for leaves that would also take jungle leaves.
    const Fuel fuels[] = {
        {"default:tree", 30},       {"default:jungletree", 30}, {"default:junglegrass", 2},
        {"default:leaves", 1},      {"default:cactus", 15},     {"default:papyrus", 1},
        {"default:bookshelf", 30},  {"default:fence_wood", 15}, {"default:ladder", 5},
        {"default:wood", 7},        {"default:pine_wood", 7},   {"default:coal_lump", 40},
        {"default:lava_source", 60}, {"default:torch", 4},      {"default:sign_wall", 10},
        {"default:chest", 30},      {"default:chest_locked", 30}, {"default:sapling", 10},
        {"default:apple", 3},       {"default:jungleleaves", 0}, {"default:pine_sapling", 0},
        {"default:cobble", 0},
    };
    for (const Fuel& f : fuels) {
        SCOPED_TRACE(f.item);
        // A fuel lookup answers through the time; the resulting item is of no interest here.
        EXPECT_DOUBLE_EQ(w.host().get_craft_result("fuel", 1, {ItemStack(f.item, 1)}).time, f.seconds);
    }
    // 36 shaped, one tool repair, 4 cooking, 19 fuel.
    EXPECT_EQ(w.engine().crafts().size(), 60u);
}

}  // namespace
