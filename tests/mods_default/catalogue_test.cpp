// The base package's catalogue against its tables: every node and craft item
// with its description, groups, drop, ground flag and footstep sound.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

struct NodeRowExpect {
    const char* name;          // without "default:"
    const char* description;
    const char* groups;        // "g=1,h=2"
    const char* drop;          // "" drops itself, "-" nothing, "leaves:{sapling}" the leaf table
    bool ground;
    const char* footstep;      // "-" no sounds at all
};

// clang-format off
const NodeRowExpect kNodes[] = {
    // stone family
    {"stone", "Stone", "cracky=3,stone=1", "default:cobble", true, "default_hard_footstep"},
    {"cobble", "Cobblestone", "cracky=3,stone=2", "", false, "default_hard_footstep"},
    {"stonebrick", "Stone Brick", "cracky=2,stone=1", "", false, "default_hard_footstep"},
    {"mossycobble", "Mossy Cobblestone", "cracky=3,stone=1", "", false, "default_hard_footstep"},
    {"desert_stone", "Desert Stone", "cracky=3,stone=1", "default:desert_cobble", true, "default_hard_footstep"},
    {"desert_cobble", "Desert Cobblestone", "cracky=3,stone=2", "", false, "default_hard_footstep"},
    {"desert_stonebrick", "Desert Stone Brick", "cracky=2,stone=1", "", false, "default_hard_footstep"},
    {"sandstone", "Sandstone", "crumbly=2,cracky=3", "", true, "default_hard_footstep"},
    {"sandstonebrick", "Sandstone Brick", "cracky=2", "", false, "default_hard_footstep"},
    {"obsidian", "Obsidian", "cracky=1,level=2", "", true, "default_hard_footstep"},
    {"obsidianbrick", "Obsidian Brick", "cracky=1,level=2", "", false, "default_hard_footstep"},
    // soft ground
    {"dirt", "Dirt", "crumbly=3,soil=1", "", true, "default_dirt_footstep"},
    {"dirt_with_grass", "Dirt with Grass", "crumbly=3,soil=1", "default:dirt", true, "default_grass_footstep"},
    {"dirt_with_grass_footsteps", "Dirt with Grass and Footsteps", "crumbly=3,soil=1,not_in_creative_inventory=1",
     "default:dirt", true, "default_grass_footstep"},
    {"dirt_with_dry_grass", "Dirt with Dry Grass", "crumbly=3,soil=1", "default:dirt", true, "default_grass_footstep"},
    {"dirt_with_snow", "Dirt with Snow", "crumbly=3,soil=1", "default:dirt", true, "default_snow_footstep"},
    {"sand", "Sand", "crumbly=3,falling_node=1,sand=1", "", true, "default_sand_footstep"},
    {"desert_sand", "Desert Sand", "crumbly=3,falling_node=1,sand=1", "", true, "default_sand_footstep"},
    {"gravel", "Gravel", "crumbly=2,falling_node=1", "", true, "default_gravel_footstep"},
    {"clay", "Clay", "crumbly=3", "default:clay_lump 4", true, "default_dirt_footstep"},
    {"snow", "Snow", "crumbly=3,falling_node=1,puts_out_fire=1", "", true, "default_snow_footstep"},
    {"snowblock", "Snow Block", "crumbly=3,puts_out_fire=1", "", true, "default_snow_footstep"},
    {"ice", "Ice", "cracky=3,puts_out_fire=1", "", false, "default_glass_footstep"},
    // trees
    {"tree", "Tree", "tree=1,choppy=2,oddly_breakable_by_hand=1,flammable=2", "", false, "default_wood_footstep"},
    {"jungletree", "Jungle Tree", "tree=1,choppy=2,oddly_breakable_by_hand=1,flammable=2", "", false, "default_wood_footstep"},
    {"pine_tree", "Pine Tree", "tree=1,choppy=2,oddly_breakable_by_hand=1,flammable=2", "", false, "default_wood_footstep"},
    {"acacia_tree", "Acacia Tree", "tree=1,choppy=2,oddly_breakable_by_hand=1,flammable=2", "", false, "default_wood_footstep"},
    {"wood", "Wooden Planks", "choppy=2,oddly_breakable_by_hand=2,flammable=3,wood=1", "", false, "default_wood_footstep"},
    {"junglewood", "Junglewood Planks", "choppy=2,oddly_breakable_by_hand=2,flammable=3,wood=1", "", false, "default_wood_footstep"},
    {"pine_wood", "Pine Wood Planks", "choppy=2,oddly_breakable_by_hand=2,flammable=3,wood=1", "", false, "default_wood_footstep"},
    {"acacia_wood", "Acacia Wood Planks", "choppy=2,oddly_breakable_by_hand=2,flammable=3,wood=1", "", false, "default_wood_footstep"},
    {"leaves", "Leaves", "snappy=3,leafdecay=3,flammable=2,leaves=1", "leaves:default:sapling", false, "default_grass_footstep"},
    {"jungleleaves", "Jungle Leaves", "snappy=3,leafdecay=3,flammable=2,leaves=1", "leaves:default:junglesapling", false, "default_grass_footstep"},
    {"pine_needles", "Pine Needles", "snappy=3,leafdecay=3,flammable=2,leaves=1", "leaves:default:pine_sapling", false, "default_grass_footstep"},
    {"acacia_leaves", "Acacia Leaves", "snappy=3,leafdecay=3,flammable=2,leaves=1", "leaves:default:acacia_sapling", false, "default_grass_footstep"},
    {"sapling", "Sapling", "snappy=2,dig_immediate=3,flammable=2,attached_node=1,sapling=1", "", true, "default_grass_footstep"},
    {"junglesapling", "Jungle Sapling", "snappy=2,dig_immediate=3,flammable=2,attached_node=1,sapling=1", "", true, "default_grass_footstep"},
    {"pine_sapling", "Pine Sapling", "snappy=2,dig_immediate=3,flammable=2,attached_node=1,sapling=1", "", true, "default_grass_footstep"},
    {"acacia_sapling", "Acacia Tree Sapling", "snappy=2,dig_immediate=3,flammable=2,attached_node=1,sapling=1", "", true, "default_grass_footstep"},
    {"apple", "Apple", "fleshy=3,dig_immediate=3,flammable=2,leafdecay=3,leafdecay_drop=1", "", false, "default_grass_footstep"},
    // ores and blocks
    {"stone_with_coal", "Coal Ore", "cracky=3", "default:coal_lump", true, "default_hard_footstep"},
    {"coalblock", "Coal Block", "cracky=3", "", false, "default_hard_footstep"},
    {"stone_with_iron", "Iron Ore", "cracky=2", "default:iron_lump", true, "default_hard_footstep"},
    {"steelblock", "Steel Block", "cracky=1,level=2", "", false, "default_hard_footstep"},
    {"stone_with_copper", "Copper Ore", "cracky=2", "default:copper_lump", true, "default_hard_footstep"},
    {"copperblock", "Copper Block", "cracky=1,level=2", "", false, "default_hard_footstep"},
    {"bronzeblock", "Bronze Block", "cracky=1,level=2", "", false, "default_hard_footstep"},
    {"stone_with_mese", "Mese Ore", "cracky=1", "default:mese_crystal", true, "default_hard_footstep"},
    {"mese", "Mese Block", "cracky=1,level=2", "", true, "default_hard_footstep"},
    {"stone_with_gold", "Gold Ore", "cracky=2", "default:gold_lump", true, "default_hard_footstep"},
    {"goldblock", "Gold Block", "cracky=1", "", false, "default_hard_footstep"},
    {"stone_with_diamond", "Diamond Ore", "cracky=1", "default:diamond", true, "default_hard_footstep"},
    {"diamondblock", "Diamond Block", "cracky=1,level=3", "", false, "default_hard_footstep"},
    // plants
    {"cactus", "Cactus", "snappy=1,choppy=3,flammable=2", "", true, "default_wood_footstep"},
    {"papyrus", "Papyrus", "snappy=3,flammable=2", "", true, "default_grass_footstep"},
    {"dry_shrub", "Dry Shrub", "snappy=3,flammable=3,attached_node=1", "", true, "default_grass_footstep"},
    {"junglegrass", "Jungle Grass", "snappy=3,flammable=2,flora=1,attached_node=1", "", true, "default_grass_footstep"},
    {"grass_1", "Grass", "snappy=3,flammable=3,flora=1,attached_node=1", "", true, "default_grass_footstep"},
    {"grass_2", "Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:grass_1", true, "default_grass_footstep"},
    {"grass_3", "Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:grass_1", true, "default_grass_footstep"},
    {"grass_4", "Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:grass_1", true, "default_grass_footstep"},
    {"grass_5", "Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:grass_1", true, "default_grass_footstep"},
    {"dry_grass_1", "Dry Grass", "snappy=3,flammable=3,flora=1,attached_node=1", "", true, "default_grass_footstep"},
    {"dry_grass_2", "Dry Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:dry_grass_1", true, "default_grass_footstep"},
    {"dry_grass_3", "Dry Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:dry_grass_1", true, "default_grass_footstep"},
    {"dry_grass_4", "Dry Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:dry_grass_1", true, "default_grass_footstep"},
    {"dry_grass_5", "Dry Grass", "snappy=3,flammable=3,flora=1,attached_node=1,not_in_creative_inventory=1", "default:dry_grass_1", true, "default_grass_footstep"},
    // liquids
    {"water_source", "Water Source", "water=3,liquid=3,puts_out_fire=1", "-", false, "-"},
    {"water_flowing", "Flowing Water", "water=3,liquid=3,puts_out_fire=1,not_in_creative_inventory=1", "-", false, "-"},
    {"river_water_source", "River Water Source", "water=3,liquid=3,puts_out_fire=1", "-", false, "-"},
    {"river_water_flowing", "Flowing River Water", "water=3,liquid=3,puts_out_fire=1,not_in_creative_inventory=1", "-", false, "-"},
    {"lava_source", "Lava Source", "lava=3,liquid=2,hot=3,igniter=1", "-", false, "-"},
    {"lava_flowing", "Flowing Lava", "lava=3,liquid=2,hot=3,igniter=1,not_in_creative_inventory=1", "-", false, "-"},
    // glass, lamp and others
    {"glass", "Glass", "cracky=3,oddly_breakable_by_hand=3", "", false, "default_glass_footstep"},
    {"obsidian_glass", "Obsidian Glass", "cracky=3,oddly_breakable_by_hand=3", "", false, "default_glass_footstep"},
    {"brick", "Brick Block", "cracky=3", "", false, "default_hard_footstep"},
    {"meselamp", "Mese Lamp", "cracky=3,oddly_breakable_by_hand=3", "", false, "default_glass_footstep"},
    {"cloud", "Cloud", "not_in_creative_inventory=1", "", false, ""},
    {"nyancat", "Nyan Cat", "cracky=2", "", false, ""},
    {"nyancat_rainbow", "Nyan Cat Rainbow", "cracky=2", "", false, ""},
    // functional nodes
    {"torch", "Torch", "choppy=2,dig_immediate=3,flammable=1,attached_node=1", "", false, ""},
    {"chest", "Chest", "choppy=2,oddly_breakable_by_hand=2", "", false, "default_wood_footstep"},
    {"chest_locked", "Locked Chest", "choppy=2,oddly_breakable_by_hand=2", "", false, "default_wood_footstep"},
    {"bookshelf", "Bookshelf", "choppy=3,oddly_breakable_by_hand=2,flammable=3", "", false, "default_wood_footstep"},
    {"sign_wall", "Sign", "choppy=2,dig_immediate=2,attached_node=1", "", false, ""},
    {"ladder", "Ladder", "choppy=2,oddly_breakable_by_hand=3,flammable=2", "", false, "default_wood_footstep"},
    {"fence_wood", "Wooden Fence", "choppy=2,oddly_breakable_by_hand=2,flammable=2", "", false, "default_wood_footstep"},
    {"rail", "Rail", "bendy=2,dig_immediate=2,attached_node=1,connect_to_raillike=*", "", false, "-"},
};
// clang-format on

Groups parse_groups(const std::string& text, int raillike) {
    Groups g;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto eq = item.find('=');
        const std::string value = item.substr(eq + 1);
        g[item.substr(0, eq)] = value == "*" ? raillike : std::stoi(value);
    }
    return g;
}

class CatalogueTest : public ::testing::Test {
protected:
    DefaultWorld world;
};

TEST_F(CatalogueTest, EveryNodeMatchesItsTableRow) {
    Core& core = world.core();
    const int raillike = core.raillike_group("rail");
    for (const NodeRowExpect& row : kNodes) {
        const std::string name = std::string("default:") + row.name;
        SCOPED_TRACE(name);
        const ItemDef* def = core.registered_nodes.find(name);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->name, name);
        EXPECT_EQ(def->type, ItemType::node);
        EXPECT_EQ(def->description, row.description);
        EXPECT_EQ(def->groups, parse_groups(row.groups, raillike));
        EXPECT_EQ(def->is_ground_content, row.ground);

        const std::string drop = row.drop;
        if (drop.empty()) {
            EXPECT_FALSE(def->drop.has_value());
        } else if (drop == "-") {
            ASSERT_TRUE(def->drop && def->drop->item);
            EXPECT_EQ(*def->drop->item, "");
        } else if (drop.rfind("leaves:", 0) == 0) {
            ASSERT_TRUE(def->drop && def->drop->table);
            const DropTable& t = *def->drop->table;
            EXPECT_EQ(t.max_items, 1);
            ASSERT_EQ(t.items.size(), 2u);
            EXPECT_EQ(t.items[0].items, std::vector<std::string>{drop.substr(7)});
            EXPECT_EQ(t.items[0].rarity, 20);
            EXPECT_EQ(t.items[1].items, std::vector<std::string>{name});
            EXPECT_FALSE(t.items[1].rarity.has_value());
        } else {
            ASSERT_TRUE(def->drop && def->drop->item);
            EXPECT_EQ(*def->drop->item, drop);
        }

        const std::string footstep = row.footstep;
        if (footstep == "-") {
            EXPECT_FALSE(def->sounds.footstep || def->sounds.dug || def->sounds.place || def->sounds.dig);
        } else {
            ASSERT_TRUE(def->sounds.footstep.has_value());
            EXPECT_EQ(def->sounds.footstep->name, footstep);
            EXPECT_TRUE(def->sounds.dug && def->sounds.place);
        }
    }
}

TEST_F(CatalogueTest, LightSourcesFollowLightMax) {
    Core& core = world.core();
    const DefaultApi* api = core.package_table<DefaultApi>("default");
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->LIGHT_MAX, 14);
    const std::pair<const char*, int> lights[] = {{"default:lava_source", 13}, {"default:lava_flowing", 13},
                                                  {"default:torch", 13},       {"default:meselamp", 14},
                                                  {"default:mese", 3},         {"default:stone", 0}};
    for (const auto& [name, light] : lights) EXPECT_EQ(core.registered_nodes.find(name)->light_source, light) << name;
}

struct LiquidExpect {
    const char* source;
    const char* flowing;
    int alpha, viscosity;
    bool renewable;
    int range, damage;
    std::array<int, 4> post_effect;
    const char* cube;
};

TEST_F(CatalogueTest, LiquidsPairUpAndCannotBeDugOrPointed) {
    const LiquidExpect liquids[] = {
        {"default:water_source", "default:water_flowing", 160, 1, true, 8, 0, {103, 30, 60, 90},
         "[inventorycube{default_water.png{default_water.png{default_water.png"},
        {"default:river_water_source", "default:river_water_flowing", 160, 1, false, 2, 0, {103, 30, 76, 90},
         "[inventorycube{default_river_water.png{default_river_water.png{default_river_water.png"},
        {"default:lava_source", "default:lava_flowing", 255, 7, false, 8, 8, {191, 255, 64, 0},
         "[inventorycube{default_lava.png{default_lava.png{default_lava.png"},
    };
    Core& core = world.core();
    for (const LiquidExpect& l : liquids) {
        for (const char* name : {l.source, l.flowing}) {
            SCOPED_TRACE(name);
            const ItemDef* def = core.registered_nodes.find(name);
            ASSERT_NE(def, nullptr);
            EXPECT_FALSE(def->pointable);
            EXPECT_FALSE(def->diggable);
            EXPECT_FALSE(def->walkable);
            EXPECT_TRUE(def->buildable_to);
            EXPECT_EQ(def->drowning, 1);
            EXPECT_EQ(def->liquid_alternative_source, l.source);
            EXPECT_EQ(def->liquid_alternative_flowing, l.flowing);
            EXPECT_EQ(def->alpha, l.alpha);
            EXPECT_EQ(def->liquid_viscosity, l.viscosity);
            EXPECT_EQ(def->liquid_renewable, l.renewable);
            EXPECT_EQ(def->liquid_range, l.range);
            EXPECT_EQ(def->damage_per_second, l.damage);
            EXPECT_EQ(def->post_effect_color, l.post_effect);
            EXPECT_EQ(def->inventory_image, l.cube);
        }
        EXPECT_EQ(core.registered_nodes.find(l.source)->liquidtype, "source");
        EXPECT_EQ(core.registered_nodes.find(l.source)->drawtype, "liquid");
        EXPECT_EQ(core.registered_nodes.find(l.flowing)->liquidtype, "flowing");
        EXPECT_EQ(core.registered_nodes.find(l.flowing)->paramtype2_value(), "flowingliquid");
    }
}

TEST_F(CatalogueTest, ShapesAndPlacementFieldsOfTheFunctionalNodes) {
    Core& core = world.core();
    const ItemDef* torch = core.registered_nodes.find("default:torch");
    ASSERT_TRUE(torch->selection_box && torch->selection_box->type == "wallmounted");
    EXPECT_EQ(*torch->selection_box->wall_side, (Box{-0.5, -0.3, -0.1, -0.2, 0.3, 0.1}));
    EXPECT_EQ(torch->paramtype2_value(), "wallmounted");

    // The sign's node box also selects it.
    const ItemDef* sign = core.registered_nodes.find("default:sign_wall");
    ASSERT_TRUE(sign->selection_box && sign->selection_box->wall_bottom);
    EXPECT_EQ(*sign->selection_box->wall_bottom, (Box{-0.4375, -0.5, -0.3125, 0.4375, -0.4375, 0.3125}));

    const ItemDef* chest = core.registered_nodes.find("default:chest_locked");
    EXPECT_EQ(chest->paramtype2_value(), "facedir");
    EXPECT_EQ(chest->tiles.back(), "default_chest_lock.png");
    EXPECT_TRUE(chest->on_blast);

    const ItemDef* ladder = core.registered_nodes.find("default:ladder");
    EXPECT_TRUE(ladder->climbable);
    EXPECT_FALSE(ladder->walkable);

    const ItemDef* snow = core.registered_nodes.find("default:snow");
    EXPECT_EQ(snow->drawtype, "nodebox");
    EXPECT_TRUE(snow->buildable_to);
    ASSERT_TRUE(snow->selection_box);
    EXPECT_EQ(snow->selection_box->fixed, (std::vector<Box>{{-0.5, -0.5, -0.5, 0.5, -0.25, 0.5}}));

    for (const char* trunk : {"default:tree", "default:jungletree", "default:pine_tree", "default:acacia_tree",
                              "default:cactus"}) {
        EXPECT_EQ(core.registered_nodes.find(trunk)->paramtype2_value(), "facedir") << trunk;
        EXPECT_TRUE(core.registered_nodes.find(trunk)->on_place) << trunk;
    }
}

struct CraftItemExpect {
    const char* name;
    const char* description;
    const char* groups;
    int stack_max;
};

TEST_F(CatalogueTest, CraftItemsMatchTheirTable) {
    const CraftItemExpect items[] = {
        {"stick", "Stick", "stick=1", 99},
        {"paper", "Paper", "", 99},
        {"book", "Book", "book=1", 99},
        {"book_written", "Book With Text", "book=1,not_in_creative_inventory=1", 1},
        {"coal_lump", "Coal Lump", "coal=1", 99},
        {"iron_lump", "Iron Lump", "", 99},
        {"copper_lump", "Copper Lump", "", 99},
        {"mese_crystal", "Mese Crystal", "", 99},
        {"gold_lump", "Gold Lump", "", 99},
        {"diamond", "Diamond", "", 99},
        {"clay_lump", "Clay Lump", "", 99},
        {"steel_ingot", "Steel Ingot", "", 99},
        {"copper_ingot", "Copper Ingot", "", 99},
        {"bronze_ingot", "Bronze Ingot", "", 99},
        {"gold_ingot", "Gold Ingot", "", 99},
        {"mese_crystal_fragment", "Mese Crystal Fragment", "", 99},
        {"clay_brick", "Clay Brick", "", 99},
        {"obsidian_shard", "Obsidian Shard", "", 99},
    };
    Core& core = world.core();
    for (const CraftItemExpect& row : items) {
        const std::string name = std::string("default:") + row.name;
        SCOPED_TRACE(name);
        const ItemDef* def = core.registered_craftitems.find(name);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->description, row.description);
        EXPECT_EQ(def->inventory_image, "default_" + std::string(row.name) + ".png");
        EXPECT_EQ(def->groups, parse_groups(row.groups, 0));
        EXPECT_EQ(def->stack_max_value(), row.stack_max);
        EXPECT_EQ(static_cast<bool>(def->on_use), std::string(row.name).rfind("book", 0) == 0);
    }
}

}  // namespace
}  // namespace tolvane
