// Armor pieces exist only with a "technic" package; tin and silver need
// "moreores", shields "shields".
#include <gtest/gtest.h>

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

// Builds worlds with different sets of extra packages and checks which armor pieces the base
// package registers in each, then checks values and recipes of a sample. Package names go to the
// DefaultWorld constructor, since the choice of pieces is made while the world is set up.
// armor_names() collects the registered pieces by their name prefix for the counting test.
std::vector<std::string> armor_names(Core& core) {
    std::vector<std::string> out;
    for (const auto& [name, def] : core.registered_tools.entries())
        if (name.rfind("technic_armor:", 0) == 0) out.push_back(name);
    // Gives the list an order that does not depend on the registry's.
    std::sort(out.begin(), out.end());
    return out;
}

// The expected count is the product: with technic alone 4 metals by 4 pieces make 16, with
// moreores and shields as well 6 by 5 make 30.
struct PackageSetup {
    std::vector<std::string> installed;
    std::size_t metals, pieces;
};

TEST(ArmorTest, PresenceOfOtherPackagesDecidesWhichPiecesExist) {
    const PackageSetup setups[] = {
        {{}, 0, 0},
        {{"moreores", "shields"}, 0, 0},
        {{"technic"}, 4, 4},
        {{"technic", "moreores"}, 6, 4},
        {{"technic", "moreores", "shields"}, 6, 5},
    };
    for (const PackageSetup& s : setups) {
        SCOPED_TRACE(testing::PrintToString(s.installed));
        DefaultWorld world(s.installed);
        const auto names = armor_names(world.core());
        EXPECT_EQ(names.size(), s.metals * s.pieces);
        // The tin helmet stands for the metals that moreores adds, so it must exist just when six
        // metals are expected.
        const bool tin = std::find(names.begin(), names.end(), "technic_armor:helmet_tin") != names.end();
        EXPECT_EQ(tin, s.metals == 6);
        for (const std::string& n : names) {
            EXPECT_EQ(world.host().get_all_craft_recipes(n).size(), 1u) << n;
        }
    }
}

struct PieceExpect {
    const char* name;
    const char* description;
    const char* group;
    int value, heal, use;
};

TEST(ArmorTest, PiecesCarryTheirRoundedDownArmorValues) {
    DefaultWorld world({"technic", "moreores", "shields"});
    const PieceExpect table[] = {
        {"helmet_cast", "Cast Iron Helmet", "armor_head", 12, 8, 200},
        {"leggings_carbon", "Carbon Steel Leggings", "armor_legs", 18, 10, 100},
        {"boots_tin", "Tin Boots", "armor_feet", 6, 0, 750},
        {"chestplate_brass", "Brass Chestplate", "armor_torso", 14, 0, 650},
        {"shield_stainless", "Stainless Steel Shield", "armor_shield", 13, 10, 75},
        {"helmet_silver", "Silver Helmet", "armor_head", 9, 6, 650},
    };
    for (const PieceExpect& row : table) {
        const std::string name = std::string("technic_armor:") + row.name;
        SCOPED_TRACE(name);
        const ItemDef* def = world.core().registered_tools.find(name);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->description, row.description);
        EXPECT_EQ(def->inventory_image, "technic_armor_inv_" + std::string(row.name) + ".png");
        // Whole maps are compared, so a heal of 0, as for tin boots, must still be present as a
        // group.
        EXPECT_EQ(def->groups, (Groups{{row.group, row.value}, {"armor_heal", row.heal}, {"armor_use", row.use}}));
        EXPECT_EQ(def->stack_max_value(), 1);
        // Registered as tools, yet they carry no digging or punching abilities.
        EXPECT_FALSE(def->tool_capabilities.has_value());
    }
}

TEST(ArmorTest, RecipesHaveTheShapeOfThePiece) {
    DefaultWorld world({"technic"});
    const std::string I = "technic:brass_ingot";
    // Compared cell by cell: the helmet's blank third row belongs to its recipe, while the boots
    // have two rows only.
    const std::pair<const char*, std::vector<std::vector<std::string>>> shapes[] = {
        {"helmet_brass", {{I, I, I}, {I, "", I}, {"", "", ""}}},
        {"chestplate_brass", {{I, "", I}, {I, I, I}, {I, I, I}}},
        {"leggings_brass", {{I, I, I}, {I, "", I}, {I, "", I}}},
        {"boots_brass", {{I, "", I}, {I, "", I}}},
    };
    for (const auto& [piece, rows] : shapes) {
        const std::string name = std::string("technic_armor:") + piece;
        const auto recipes = world.host().get_all_craft_recipes(name);
        ASSERT_EQ(recipes.size(), 1u) << name;
        EXPECT_EQ(recipes[0].recipe, rows) << name;
    }
}

}  // namespace
}  // namespace tolvane
