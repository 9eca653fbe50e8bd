// The base package's catalogue against its tables: every node and craft item
// with its description, groups, drop, ground flag and footstep sound, and
// every node's looks, shape, properties and callbacks.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/serialize.h"

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

// Compares the base package's registered nodes and craft items with tables of expected values.
// Names, groups and drops are compared with the definition's fields, while looks, boxes,
// properties and callbacks are first written out as text by helper functions, so that a row can
// hold them as one string. Tables and helpers therefore share a format, and a change to the
// wording or order a helper writes has to be made in the rows too. Each test gets a world of its
// own, and one also walks the registry the other way to find nodes without a row.
struct NodeRowExpect {
    const char* name;          // without "default:"
    const char* description;
    // Read by parse_groups, so an entry needs an equals sign and a whole number, and no space
    // after a comma, since the space would become part of the next group's name. The rail's star
    // stands for an id that is known only at run time.
    const char* groups;        // "g=1,h=2"
    // The test tells the forms apart by the text, in this order: empty, a single dash, the prefix
    // "leaves:", and otherwise an item string. The last is compared as written, count included, as
    // in "default:clay_lump 4".
    const char* drop;          // "" drops itself, "-" nothing, "leaves:{sapling}" the leaf table
    bool ground;
    // Any text but the dash also asks for the dug and place sounds to be set, not just the
    // footstep.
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
    // the furnace, cold and burning
    {"furnace", "Furnace", "cracky=2", "", true, "default_hard_footstep"},
    {"furnace_active", "Furnace", "cracky=2,not_in_creative_inventory=1", "default:furnace", true, "default_hard_footstep"},
};
// clang-format on

Groups parse_groups(const std::string& text, int raillike) {
    // Builds the same map type that a definition holds, so the two can be compared whole. Traced:
    // "cracky=3,stone=1" is split at the comma, then each item at its equals sign, which gives
    // cracky 3 and stone 1.
    Groups g;
    std::stringstream in(text);
    std::string item;
    // On an empty text the first getline fails at once, so the result is an empty map, the right
    // answer for an item without groups.
    while (std::getline(in, item, ',')) {
        // Without an equals sign find gives npos, and npos + 1 wraps round to 0, so a bare "stone"
        // is taken as its own value and std::stoi throws. A mistyped row thus ends the test with
        // an error.
        const auto eq = item.find('=');
        const std::string value = item.substr(eq + 1);
        // raillike is used for the star alone; a caller whose table has no star, such as the craft
        // item test, can pass any number.
        g[item.substr(0, eq)] = value == "*" ? raillike : std::stoi(value);
    }
    return g;
}

// GoogleTest constructs the fixture anew for each test, so each one starts from freshly registered
// definitions and cannot disturb another's.
class CatalogueTest : public ::testing::Test {
protected:
    DefaultWorld world;
};

TEST_F(CatalogueTest, EveryNodeMatchesItsTableRow) {
    Core& core = world.core();
    // The id is asked from the core and not written into the table: the rail matches if its
    // connect_to_raillike value is the one the core gives for the name "rail".
    const int raillike = core.raillike_group("rail");
    // Goes from the table to the registry, so it finds nodes that are missing or different.
    // Whether the registry holds a node that no row mentions is asked in the looks test, against
    // its own table.
    for (const NodeRowExpect& row : kNodes) {
        const std::string name = std::string("default:") + row.name;
        SCOPED_TRACE(name);
        const ItemDef* def = core.registered_nodes.find(name);
        // Fatal, as the checks after it go through the pointer. It leaves the whole test, so later
        // rows are not looked at in that run.
        ASSERT_NE(def, nullptr);
        // find also follows aliases, which the alias tests rely on, so finding something does not
        // yet prove that a node is registered under this name. Its own name has to agree as well.
        EXPECT_EQ(def->name, name);
        EXPECT_EQ(def->type, ItemType::node);
        EXPECT_EQ(def->description, row.description);
        // Equality of whole maps: a group that the definition has and the row lacks fails just
        // like a missing or different one.
        EXPECT_EQ(def->groups, parse_groups(row.groups, raillike));
        EXPECT_EQ(def->is_ground_content, row.ground);

        // Held as std::string so that == compares characters; between two const char* it would
        // compare addresses.
        const std::string drop = row.drop;
        if (drop.empty()) {
            // A drop that is not set differs from one that is set and names nothing. The first is
            // how a node that drops itself is stored, the second is what the liquids have.
            EXPECT_FALSE(def->drop.has_value());
        } else if (drop == "-") {
            // Tests the outer optional and the item inside it, since the next line dereferences
            // both.
            ASSERT_TRUE(def->drop && def->drop->item);
            EXPECT_EQ(*def->drop->item, "");
        } else if (drop.rfind("leaves:", 0) == 0) {
            // For leaves the drop must be held as a table; the item string of the other forms
            // would not do.
            ASSERT_TRUE(def->drop && def->drop->table);
            const DropTable& t = *def->drop->table;
            // Pins down the leaf table with its order: at most one item, first the sapling with
            // rarity 20, then the leaf node itself without a rarity. For default:pine_needles the
            // entries are default:pine_sapling and default:pine_needles.
            EXPECT_EQ(t.max_items, 1);
            ASSERT_EQ(t.items.size(), 2u);
            // The prefix "leaves:" is seven characters long, so "leaves:default:junglesapling" is
            // cut to "default:junglesapling".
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
            // Without sounds means that none of the four is set; a single one left over, even dig,
            // fails the row. This is the case of the liquids and the rail.
            EXPECT_FALSE(def->sounds.footstep || def->sounds.dug || def->sounds.place || def->sounds.dig);
        } else {
            // Fatal because the name is read through the optional on the next line.
            ASSERT_TRUE(def->sounds.footstep.has_value());
            EXPECT_EQ(def->sounds.footstep->name, footstep);
            // For these two only their presence is asked, as the table has no column for their
            // names.
            EXPECT_TRUE(def->sounds.dug && def->sounds.place);
        }
    }
}

TEST_F(CatalogueTest, LightSourcesFollowLightMax) {
    Core& core = world.core();
    const DefaultApi* api = core.api<DefaultApi>();
    // Fatal because LIGHT_MAX is read through this pointer.
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->LIGHT_MAX, 14);
    // With LIGHT_MAX at 14, torch and lava shine one below it at 13 and the mese lamp at the full
    // 14. The numbers are written out, so a new LIGHT_MAX needs new rows here. Stone stands for
    // the nodes that give no light.
    const std::pair<const char*, int> lights[] = {{"default:lava_source", 13}, {"default:lava_flowing", 13},
                                                  {"default:torch", 13},       {"default:meselamp", 14},
                                                  {"default:mese", 3},         {"default:stone", 0}};
    for (const auto& [name, light] : lights) EXPECT_EQ(core.registered_nodes.find(name)->light_source, light) << name;
}

// One row describes a pair of nodes. The fields from alpha on are expected of the source and of
// the flowing node alike; what tells the two apart is checked outside the row.
struct LiquidExpect {
    const char* source;
    const char* flowing;
    int alpha, viscosity;
    bool renewable;
    // Compared with liquid_range and damage_per_second. Both waters do no damage, while lava has 8
    // for each of the two.
    int range, damage;
    // An array of the same type as the definition's field, so the four numbers are compared at
    // once and in their stored order.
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
        // Both halves go through the same checks, and the trace names the half that failed.
        for (const char* name : {l.source, l.flowing}) {
            SCOPED_TRACE(name);
            const ItemDef* def = core.registered_nodes.find(name);
            ASSERT_NE(def, nullptr);
            // Together with buildable_to these flags let a player point through the liquid at what
            // lies behind it and build into its cell, but not dig it.
            EXPECT_FALSE(def->pointable);
            EXPECT_FALSE(def->diggable);
            EXPECT_FALSE(def->walkable);
            EXPECT_TRUE(def->buildable_to);
            EXPECT_EQ(def->drowning, 1);
            // Each half names both, itself included: water_flowing has default:water_source as its
            // source and default:water_flowing as its flowing form. A pair in which one side names
            // another partner fails here.
            EXPECT_EQ(def->liquid_alternative_source, l.source);
            EXPECT_EQ(def->liquid_alternative_flowing, l.flowing);
            EXPECT_EQ(def->alpha, l.alpha);
            EXPECT_EQ(def->liquid_viscosity, l.viscosity);
            // This and the range set river water apart from water: not renewable with range 2,
            // against renewable with range 8.
            EXPECT_EQ(def->liquid_renewable, l.renewable);
            EXPECT_EQ(def->liquid_range, l.range);
            EXPECT_EQ(def->damage_per_second, l.damage);
            EXPECT_EQ(def->post_effect_color, l.post_effect);
            // The texture string is compared in full. It names the still image three times, once
            // for each visible face of the drawn cube, and the flowing node uses the same string
            // as its source.
            EXPECT_EQ(def->inventory_image, l.cube);
        }
        // Here the halves differ, so these checks stand after the loop over both names.
        EXPECT_EQ(core.registered_nodes.find(l.source)->liquidtype, LiquidType::source);
        EXPECT_EQ(core.registered_nodes.find(l.source)->drawtype, DrawType::liquid);
        EXPECT_EQ(core.registered_nodes.find(l.flowing)->liquidtype, LiquidType::flowing);
        // paramtype2_value() gives a plain value, whereas the paramtype2 field can be unset, which
        // the looks test relies on.
        EXPECT_EQ(core.registered_nodes.find(l.flowing)->paramtype2_value(), ParamType2::flowingliquid);
    }
}

TEST_F(CatalogueTest, ShapesAndPlacementFieldsOfTheFunctionalNodes) {
    Core& core = world.core();
    const ItemDef* torch = core.registered_nodes.find("default:torch");
    // The pointer and the type are tested together before wall_side is read, since the side box
    // belongs to the wallmounted type.
    ASSERT_TRUE(torch->selection_box && torch->selection_box->type == "wallmounted");
    // A box lists its lower corner, then its upper one. On a side wall the torch thus reaches from
    // x -0.5, the wall, to -0.2, and is 0.6 high. The comparison has no tolerance, so the
    // definition must hold the same decimal values.
    EXPECT_EQ(*torch->selection_box->wall_side, (Box{-0.5, -0.3, -0.1, -0.2, 0.3, 0.1}));
    EXPECT_EQ(torch->paramtype2_value(), ParamType2::wallmounted);

    // The sign's node box also selects it.
    const ItemDef* sign = core.registered_nodes.find("default:sign_wall");
    ASSERT_TRUE(sign->selection_box && sign->selection_box->wall_bottom);
    // The sign lying on the floor is a plate from y -0.5 to -0.4375, one sixteenth of a node
    // thick.
    EXPECT_EQ(*sign->selection_box->wall_bottom, (Box{-0.4375, -0.5, -0.3125, 0.4375, -0.4375, 0.3125}));

    const ItemDef* chest = core.registered_nodes.find("default:chest_locked");
    EXPECT_EQ(chest->paramtype2_value(), ParamType2::facedir);
    // The front comes last in the list of tiles, so back() is the face with the lock. The plain
    // chest has the same five tiles before it and default_chest_front.png in this place.
    EXPECT_EQ(chest->tiles.back().name, "default_chest_lock.png");
    EXPECT_TRUE(chest->on_blast);

    const ItemDef* ladder = core.registered_nodes.find("default:ladder");
    // Climbable goes with not walkable: a player has to be able to enter the ladder's cell, and
    // would be stopped at its face otherwise.
    EXPECT_TRUE(ladder->climbable);
    EXPECT_FALSE(ladder->walkable);

    const ItemDef* snow = core.registered_nodes.find("default:snow");
    EXPECT_EQ(snow->drawtype, DrawType::nodebox);
    EXPECT_TRUE(snow->buildable_to);
    ASSERT_TRUE(snow->selection_box);
    // One box over the full width from y -0.5 to -0.25, so the snow layer is a quarter of a node
    // high. The size of the list counts too: a second box would fail.
    EXPECT_EQ(snow->selection_box->fixed, (std::vector<Box>{{-0.5, -0.5, -0.5, 0.5, -0.25, 0.5}}));

    // The cactus is listed with the trunks because it is turned on placing as they are. Whether
    // on_place is the node's own or the node default's is settled by callbacks_text in the looks
    // test.
    for (const char* trunk : {"default:tree", "default:jungletree", "default:pine_tree", "default:acacia_tree",
                              "default:cactus"}) {
        EXPECT_EQ(core.registered_nodes.find(trunk)->paramtype2_value(), ParamType2::facedir) << trunk;
        EXPECT_TRUE(core.registered_nodes.find(trunk)->on_place) << trunk;
    }
}

// What a node looks like and is, as text, beside what the table says.
struct LooksExpect {
    const char* name;          // without "default:"
    // Three names joined by single spaces. Stone reads "normal none", since it holds no
    // paramtype2, while a trunk reads "normal none facedir".
    const char* looks;         // drawtype, paramtype and (when held) paramtype2
    // Written by tiles_text. How many tiles are given matters: a node with one tile for all faces
    // has one entry here, not six.
    const char* tiles;         // " | " between tiles; options in parentheses
    const char* special_tiles;
    const char* inventory_image;
    const char* wield_image;
    // The order is that in which properties_text adds its parts: visual_scale, the flags,
    // light_source, node_box, selection_box, then the extra fields. A row in another order fails
    // though it means the same. An exclamation mark stands before a flag that is off where the
    // default has it on.
    const char* properties;    // what differs from the node default, in a fixed order
    // Follows the order of callbacks_text, with on_place first. An empty entry is a claim too: a
    // callback added to such a node fails its row.
    const char* callbacks;     // the node's own callbacks (not the node default's)
};

// Streams print up to six significant digits and drop trailing zeros, so 3.0 becomes "3" and one
// seventh, as in the fence's box, "0.142857". std::to_string would write "3.000000", and the rows
// would not match.
std::string number(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Writes the tile's name and, in parentheses, just those options that are set. A lava tile reads
// "default_lava_flowing_animated.png (vertical_frames 16x16 3.3s, backface_culling=false)".
std::string tile_text(const Tile& t) {
    std::vector<std::string> options;
    if (t.animation)
        options.push_back(t.animation->type + " " + std::to_string(t.animation->aspect_w) + "x" +
                          std::to_string(t.animation->aspect_h) + " " + number(t.animation->length) + "s");
    // Tests the optional first and its value second, so an option set to false is written out and
    // stays distinct from one that was never set.
    if (t.backface_culling) options.push_back(std::string("backface_culling=") + (*t.backface_culling ? "true" : "false"));
    if (t.tileable_vertical)
        options.push_back(std::string("tileable_vertical=") + (*t.tileable_vertical ? "true" : "false"));
    std::string text = t.name;
    // The first option opens the parenthesis and the others follow after a comma. The closing one
    // is added on return, and only if there was an option, so a plain tile stays a bare name.
    for (std::size_t i = 0; i < options.size(); ++i) text += (i == 0 ? " (" : ", ") + options[i];
    return options.empty() ? text : text + ")";
}

// Joins the tiles with " | "; the separator is left out while the text is still empty, that is,
// before the first tile. An empty list gives an empty text, as for the special tiles of solid
// blocks.
std::string tiles_text(const std::vector<Tile>& tiles) {
    std::string text;
    for (const Tile& t : tiles) text += (text.empty() ? "" : " | ") + tile_text(t);
    return text;
}

// Writes the type, then the boxes in parentheses. Fixed boxes come first and without a label, the
// wall boxes after them as top, bottom and side, so a row shows which of them are set. A box that
// has a type but no coordinates gives empty parentheses, as the ladder's "wallmounted()" does.
std::string box_text(const NodeBox& b) {
    std::vector<std::string> parts;
    // Joins a box's numbers with spaces in their stored order, lower corner before upper: the
    // torch's side box becomes "-0.5 -0.3 -0.1 -0.2 0.3 0.1".
    auto coords = [](const Box& box) {
        std::string s;
        for (double v : box) s += (s.empty() ? "" : " ") + number(v);
        return s;
    };
    for (const Box& box : b.fixed) parts.push_back(coords(box));
    if (b.wall_top) parts.push_back("top " + coords(*b.wall_top));
    if (b.wall_bottom) parts.push_back("bottom " + coords(*b.wall_bottom));
    if (b.wall_side) parts.push_back("side " + coords(*b.wall_side));
    std::string text = b.type + "(";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
    return text + ")";
}

// Writes only what differs from a default definition, which keeps the rows short and gives an
// empty text for a node with nothing special. It covers the fields named here and the extra ones;
// drawtype, tiles and images have columns of their own.
std::string properties_text(const ItemDef& d) {
    // The defaults come from a default-constructed ItemDef and are not repeated here. If a default
    // changes there, the text of the nodes that rely on it can stay the same, while nodes that set
    // the old value begin to show it.
    const ItemDef plain;
    std::vector<std::string> p;
    if (d.visual_scale != plain.visual_scale) p.push_back("visual_scale=" + number(d.visual_scale));
    // Pointers to members let one loop read the same flag from both d and plain. A new flag needs
    // one entry here, and its place in the list decides its place in the text.
    const std::pair<const char*, bool ItemDef::*> flags[] = {
        {"sunlight_propagates", &ItemDef::sunlight_propagates},
        {"walkable", &ItemDef::walkable},
        {"pointable", &ItemDef::pointable},
        {"diggable", &ItemDef::diggable},
        {"climbable", &ItemDef::climbable},
        {"buildable_to", &ItemDef::buildable_to},
        {"air_equivalent", &ItemDef::air_equivalent},
        {"legacy_facedir_simple", &ItemDef::legacy_facedir_simple},
        {"legacy_wallmounted", &ItemDef::legacy_wallmounted},
    };
    // A flag is mentioned only if it differs, so its name alone tells the value. Water reads
    // "!walkable", because walkable is on by default, and "buildable_to", because that one is off
    // by default.
    for (const auto& [flag, field] : flags)
        if (d.*field != plain.*field) p.push_back((d.*field ? "" : "!") + std::string(flag));
    // Compared with 0 directly, so any light shows up as a number, such as 8 for the burning
    // furnace.
    if (d.light_source != 0) p.push_back("light_source=" + std::to_string(d.light_source));
    if (d.node_box) p.push_back("node_box=" + box_text(*d.node_box));
    // A selection box that reads the same as the node box is shortened to "node_box", as for sign
    // and snow. They are compared as text, so the precision of number() applies. Without a node
    // box the coordinates are written in full, as for the apple.
    if (d.selection_box)
        p.push_back("selection_box=" + (d.node_box && box_text(*d.selection_box) == box_text(*d.node_box)
                                            ? std::string("node_box")
                                            : box_text(*d.selection_box)));
    // Fields without a member of their own, such as waving, end up in extra. substr(7) cuts off
    // the seven characters that serialize puts before the value, so that rows read "waving=1" and
    // "legacy_mineral=true". If that lead changes its length, these rows change with it.
    for (const auto& [key, value] : d.extra) p.push_back(key + "=" + serialize(value).substr(7));
    std::string text;
    for (const std::string& s : p) text += (text.empty() ? "" : " ") + s;
    return text;
}

// Lists the callbacks a node brings itself. The node default has to be passed in because on_place
// is set there as well, so being set does not show whose it is; the others are listed as soon as
// they are set.
std::string callbacks_text(const ItemDef& d, const ItemDef& node_default) {
    std::vector<std::string> c;
    // The node default's late call of item_place is one kind of function; a
    // node's own on_place another.
    if (d.on_place && d.on_place.target_type() != node_default.on_place.target_type()) c.push_back("on_place");
    // The casts are spelled out because std::function converts to bool only explicitly. As with
    // the flags, the order of this list is the order in the rows.
    const std::pair<const char*, bool> held[] = {
        {"on_use", static_cast<bool>(d.on_use)},
        {"can_dig", static_cast<bool>(d.can_dig)},
        {"on_rightclick", static_cast<bool>(d.on_rightclick)},
        {"on_receive_fields", static_cast<bool>(d.on_receive_fields)},
        {"on_construct", static_cast<bool>(d.on_construct)},
        {"on_destruct", static_cast<bool>(d.on_destruct)},
        {"after_destruct", static_cast<bool>(d.after_destruct)},
        {"after_place_node", static_cast<bool>(d.after_place_node)},
        {"after_dig_node", static_cast<bool>(d.after_dig_node)},
        {"on_blast", static_cast<bool>(d.on_blast)},
        {"allow_metadata_inventory_move", static_cast<bool>(d.allow_metadata_inventory_move)},
        {"allow_metadata_inventory_put", static_cast<bool>(d.allow_metadata_inventory_put)},
        {"allow_metadata_inventory_take", static_cast<bool>(d.allow_metadata_inventory_take)},
        {"on_metadata_inventory_move", static_cast<bool>(d.on_metadata_inventory_move)},
        {"on_metadata_inventory_put", static_cast<bool>(d.on_metadata_inventory_put)},
        {"on_metadata_inventory_take", static_cast<bool>(d.on_metadata_inventory_take)},
    };
    // Only names are collected here; what a callback does is not part of the table.
    for (const auto& [name, is_held] : held)
        if (is_held) c.push_back(name);
    std::string text;
    for (const std::string& s : c) text += (text.empty() ? "" : " ") + s;
    return text;
}

// clang-format off
const LooksExpect kLooks[] = {
    {"acacia_leaves", "allfaces_optional light", "default_acacia_leaves.png", "", "", "", "visual_scale=1.3 waving=1", "after_place_node"},
    {"acacia_sapling", "plantlike light", "default_acacia_sapling.png", "", "default_acacia_sapling.png", "default_acacia_sapling.png", "sunlight_propagates !walkable selection_box=fixed(-0.3 -0.5 -0.3 0.3 0.35 0.3)", ""},
    {"acacia_tree", "normal none facedir", "default_acacia_tree_top.png | default_acacia_tree_top.png | default_acacia_tree.png", "", "", "", "", "on_place"},
    {"acacia_wood", "normal none", "default_acacia_wood.png", "", "", "", "", ""},
    {"apple", "plantlike light", "default_apple.png", "", "default_apple.png", "", "sunlight_propagates !walkable selection_box=fixed(-0.2 -0.5 -0.2 0.2 0 0.2)", "on_use after_place_node"},
    {"bookshelf", "normal none", "default_wood.png | default_wood.png | default_bookshelf.png", "", "", "", "", "can_dig on_construct allow_metadata_inventory_move allow_metadata_inventory_put allow_metadata_inventory_take on_metadata_inventory_move on_metadata_inventory_put on_metadata_inventory_take"},
    {"brick", "normal none", "default_brick.png", "", "", "", "", ""},
    {"bronzeblock", "normal none", "default_bronze_block.png", "", "", "", "", ""},
    {"cactus", "normal none facedir", "default_cactus_top.png | default_cactus_top.png | default_cactus_side.png", "", "", "", "", "on_place after_dig_node"},
    {"chest", "normal none facedir", "default_chest_top.png | default_chest_top.png | default_chest_side.png | default_chest_side.png | default_chest_side.png | default_chest_front.png", "", "", "", "legacy_facedir_simple", "can_dig on_construct on_metadata_inventory_move on_metadata_inventory_put on_metadata_inventory_take"},
    {"chest_locked", "normal none facedir", "default_chest_top.png | default_chest_top.png | default_chest_side.png | default_chest_side.png | default_chest_side.png | default_chest_lock.png", "", "", "", "legacy_facedir_simple", "can_dig on_rightclick on_construct after_place_node on_blast allow_metadata_inventory_move allow_metadata_inventory_put allow_metadata_inventory_take on_metadata_inventory_put on_metadata_inventory_take"},
    {"clay", "normal none", "default_clay.png", "", "", "", "", ""},
    {"cloud", "normal none", "default_cloud.png", "", "", "", "", ""},
    {"coalblock", "normal none", "default_coal_block.png", "", "", "", "", ""},
    {"cobble", "normal none", "default_cobble.png", "", "", "", "", ""},
    {"copperblock", "normal none", "default_copper_block.png", "", "", "", "", ""},
    {"desert_cobble", "normal none", "default_desert_cobble.png", "", "", "", "", ""},
    {"desert_sand", "normal none", "default_desert_sand.png", "", "", "", "", ""},
    {"desert_stone", "normal none", "default_desert_stone.png", "", "", "", "legacy_mineral=true", ""},
    {"desert_stonebrick", "normal none", "default_desert_stone_brick.png", "", "", "", "", ""},
    {"diamondblock", "normal none", "default_diamond_block.png", "", "", "", "", ""},
    {"dirt", "normal none", "default_dirt.png", "", "", "", "", ""},
    {"dirt_with_dry_grass", "normal none", "default_dry_grass.png | default_dirt.png | default_dirt.png^default_dry_grass_side.png (tileable_vertical=false)", "", "", "", "", ""},
    {"dirt_with_grass", "normal none", "default_grass.png | default_dirt.png | default_dirt.png^default_grass_side.png (tileable_vertical=false)", "", "", "", "", ""},
    {"dirt_with_grass_footsteps", "normal none", "default_grass.png^default_footprint.png | default_dirt.png | default_dirt.png^default_grass_side.png (tileable_vertical=false)", "", "", "", "", ""},
    {"dirt_with_snow", "normal none", "default_snow.png | default_dirt.png | default_dirt.png^default_snow_side.png (tileable_vertical=false)", "", "", "", "", ""},
    {"dry_grass_1", "plantlike light", "default_dry_grass_1.png", "", "default_dry_grass_3.png", "default_dry_grass_3.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", "on_place"},
    {"dry_grass_2", "plantlike light", "default_dry_grass_2.png", "", "default_dry_grass_2.png", "default_dry_grass_2.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"dry_grass_3", "plantlike light", "default_dry_grass_3.png", "", "default_dry_grass_3.png", "default_dry_grass_3.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"dry_grass_4", "plantlike light", "default_dry_grass_4.png", "", "default_dry_grass_4.png", "default_dry_grass_4.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"dry_grass_5", "plantlike light", "default_dry_grass_5.png", "", "default_dry_grass_5.png", "default_dry_grass_5.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"dry_shrub", "plantlike light", "default_dry_shrub.png", "", "default_dry_shrub.png", "default_dry_shrub.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"fence_wood", "fencelike light", "default_wood.png", "", "default_fence_overlay.png^default_wood.png^default_fence_overlay.png^[makealpha:255,126,126", "default_fence_overlay.png^default_wood.png^default_fence_overlay.png^[makealpha:255,126,126", "sunlight_propagates selection_box=fixed(-0.142857 -0.5 -0.142857 0.142857 0.5 0.142857)", ""},
    {"furnace", "normal none facedir", "default_furnace_top.png | default_furnace_bottom.png | default_furnace_side.png | default_furnace_side.png | default_furnace_side.png | default_furnace_front.png", "", "", "", "legacy_facedir_simple", "can_dig on_construct"},
    {"furnace_active", "normal none facedir", "default_furnace_top.png | default_furnace_bottom.png | default_furnace_side.png | default_furnace_side.png | default_furnace_side.png | default_furnace_front_active.png", "", "", "", "legacy_facedir_simple light_source=8", "can_dig on_construct"},
    {"glass", "glasslike_framed_optional light", "default_glass.png | default_glass_detail.png", "", "[inventorycube{default_glass.png{default_glass.png{default_glass.png", "", "sunlight_propagates", ""},
    {"goldblock", "normal none", "default_gold_block.png", "", "", "", "", ""},
    {"grass_1", "plantlike light", "default_grass_1.png", "", "default_grass_3.png", "default_grass_3.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", "on_place"},
    {"grass_2", "plantlike light", "default_grass_2.png", "", "default_grass_2.png", "default_grass_2.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"grass_3", "plantlike light", "default_grass_3.png", "", "default_grass_3.png", "default_grass_3.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"grass_4", "plantlike light", "default_grass_4.png", "", "default_grass_4.png", "default_grass_4.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"grass_5", "plantlike light", "default_grass_5.png", "", "default_grass_5.png", "default_grass_5.png", "sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"gravel", "normal none", "default_gravel.png", "", "", "", "", ""},
    {"ice", "normal light", "default_ice.png", "", "", "", "", ""},
    {"junglegrass", "plantlike light", "default_junglegrass.png", "", "default_junglegrass.png", "default_junglegrass.png", "visual_scale=1.3 sunlight_propagates !walkable buildable_to selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.3125 0.5) waving=1", ""},
    {"jungleleaves", "allfaces_optional light", "default_jungleleaves.png", "default_jungleleaves_simple.png", "", "", "visual_scale=1.3 waving=1", "after_place_node"},
    {"junglesapling", "plantlike light", "default_junglesapling.png", "", "default_junglesapling.png", "default_junglesapling.png", "sunlight_propagates !walkable selection_box=fixed(-0.3 -0.5 -0.3 0.3 0.35 0.3)", ""},
    {"jungletree", "normal none facedir", "default_jungletree_top.png | default_jungletree_top.png | default_jungletree.png", "", "", "", "", "on_place"},
    {"junglewood", "normal none", "default_junglewood.png", "", "", "", "", ""},
    {"ladder", "signlike light wallmounted", "default_ladder.png", "", "default_ladder.png", "default_ladder.png", "sunlight_propagates !walkable climbable legacy_wallmounted selection_box=wallmounted()", ""},
    {"lava_flowing", "flowingliquid light flowingliquid", "default_lava.png", "default_lava_flowing_animated.png (vertical_frames 16x16 3.3s, backface_culling=false) | default_lava_flowing_animated.png (vertical_frames 16x16 3.3s, backface_culling=true)", "[inventorycube{default_lava.png{default_lava.png{default_lava.png", "", "!walkable !pointable !diggable buildable_to light_source=13", ""},
    {"lava_source", "liquid light", "default_lava_source_animated.png (vertical_frames 16x16 3s)", "default_lava_source_animated.png (vertical_frames 16x16 3s, backface_culling=false)", "[inventorycube{default_lava.png{default_lava.png{default_lava.png", "", "!walkable !pointable !diggable buildable_to light_source=13", ""},
    {"leaves", "allfaces_optional light", "default_leaves.png", "default_leaves_simple.png", "", "", "visual_scale=1.3 waving=1", "after_place_node"},
    {"mese", "normal light", "default_mese_block.png", "", "", "", "light_source=3", ""},
    {"meselamp", "glasslike light", "default_meselamp.png", "", "", "", "sunlight_propagates light_source=14", ""},
    {"mossycobble", "normal none", "default_mossycobble.png", "", "", "", "", ""},
    {"nyancat", "normal none facedir", "default_nc_side.png | default_nc_side.png | default_nc_side.png | default_nc_side.png | default_nc_back.png | default_nc_front.png", "", "", "", "legacy_facedir_simple", ""},
    {"nyancat_rainbow", "normal none facedir", "default_nc_rb.png^[transformR90 | default_nc_rb.png^[transformR90 | default_nc_rb.png", "", "", "", "", ""},
    {"obsidian", "normal none", "default_obsidian.png", "", "", "", "", ""},
    {"obsidian_glass", "glasslike_framed_optional light", "default_obsidian_glass.png | default_obsidian_glass_detail.png", "", "[inventorycube{default_obsidian_glass.png{default_obsidian_glass.png{default_obsidian_glass.png", "", "sunlight_propagates", ""},
    {"obsidianbrick", "normal none", "default_obsidian_brick.png", "", "", "", "", ""},
    {"papyrus", "plantlike light", "default_papyrus.png", "", "default_papyrus.png", "default_papyrus.png", "sunlight_propagates !walkable selection_box=fixed(-0.3 -0.5 -0.3 0.3 0.5 0.3)", "after_dig_node"},
    {"pine_needles", "allfaces_optional light", "default_pine_needles.png", "", "", "", "visual_scale=1.3 waving=1", "after_place_node"},
    {"pine_sapling", "plantlike light", "default_pine_sapling.png", "", "default_pine_sapling.png", "default_pine_sapling.png", "sunlight_propagates !walkable selection_box=fixed(-0.3 -0.5 -0.3 0.3 0.35 0.3)", ""},
    {"pine_tree", "normal none facedir", "default_pine_tree_top.png | default_pine_tree_top.png | default_pine_tree.png", "", "", "", "", "on_place"},
    {"pine_wood", "normal none", "default_pine_wood.png", "", "", "", "", ""},
    {"rail", "raillike light", "default_rail.png | default_rail_curved.png | default_rail_t_junction.png | default_rail_crossing.png", "", "default_rail.png", "default_rail.png", "sunlight_propagates !walkable selection_box=fixed(-0.5 -0.5 -0.5 0.5 -0.4375 0.5)", ""},
    {"river_water_flowing", "flowingliquid light flowingliquid", "default_river_water.png", "default_river_water_flowing_animated.png (vertical_frames 16x16 0.8s, backface_culling=false) | default_river_water_flowing_animated.png (vertical_frames 16x16 0.8s, backface_culling=true)", "[inventorycube{default_river_water.png{default_river_water.png{default_river_water.png", "", "!walkable !pointable !diggable buildable_to", ""},
    {"river_water_source", "liquid light", "default_river_water_source_animated.png (vertical_frames 16x16 2s)", "default_river_water_source_animated.png (vertical_frames 16x16 2s, backface_culling=false)", "[inventorycube{default_river_water.png{default_river_water.png{default_river_water.png", "", "!walkable !pointable !diggable buildable_to", ""},
    {"sand", "normal none", "default_sand.png", "", "", "", "", ""},
    {"sandstone", "normal none", "default_sandstone.png", "", "", "", "", ""},
    {"sandstonebrick", "normal none", "default_sandstone_brick.png", "", "", "", "", ""},
    {"sapling", "plantlike light", "default_sapling.png", "", "default_sapling.png", "default_sapling.png", "sunlight_propagates !walkable selection_box=fixed(-0.3 -0.5 -0.3 0.3 0.35 0.3)", ""},
    {"sign_wall", "nodebox light wallmounted", "default_sign.png", "", "default_sign_wall.png", "default_sign_wall.png", "sunlight_propagates !walkable legacy_wallmounted node_box=wallmounted(top -0.4375 0.4375 -0.3125 0.4375 0.5 0.3125; bottom -0.4375 -0.5 -0.3125 0.4375 -0.4375 0.3125; side -0.5 -0.3125 -0.4375 -0.4375 0.3125 0.4375) selection_box=node_box", "on_receive_fields on_construct"},
    {"snow", "nodebox light", "default_snow.png", "", "default_snowball.png", "default_snowball.png", "buildable_to node_box=fixed(-0.5 -0.5 -0.5 0.5 -0.25 0.5) selection_box=node_box", "on_construct"},
    {"snowblock", "normal none", "default_snow.png", "", "", "", "", ""},
    {"steelblock", "normal none", "default_steel_block.png", "", "", "", "", ""},
    {"stone", "normal none", "default_stone.png", "", "", "", "legacy_mineral=true", ""},
    {"stone_with_coal", "normal none", "default_stone.png^default_mineral_coal.png", "", "", "", "", ""},
    {"stone_with_copper", "normal none", "default_stone.png^default_mineral_copper.png", "", "", "", "", ""},
    {"stone_with_diamond", "normal none", "default_stone.png^default_mineral_diamond.png", "", "", "", "", ""},
    {"stone_with_gold", "normal none", "default_stone.png^default_mineral_gold.png", "", "", "", "", ""},
    {"stone_with_iron", "normal none", "default_stone.png^default_mineral_iron.png", "", "", "", "", ""},
    {"stone_with_mese", "normal none", "default_stone.png^default_mineral_mese.png", "", "", "", "", ""},
    {"stonebrick", "normal none", "default_stone_brick.png", "", "", "", "", ""},
    {"torch", "torchlike light wallmounted", "default_torch_on_floor_animated.png (vertical_frames 16x16 3s) | default_torch_on_ceiling_animated.png (vertical_frames 16x16 3s) | default_torch_animated.png (vertical_frames 16x16 3s)", "", "default_torch_on_floor.png", "default_torch_on_floor.png", "sunlight_propagates !walkable legacy_wallmounted light_source=13 selection_box=wallmounted(top -0.1 -0.1 -0.1 0.1 0.5 0.1; bottom -0.1 -0.5 -0.1 0.1 0.1 0.1; side -0.5 -0.3 -0.1 -0.2 0.3 0.1)", ""},
    {"tree", "normal none facedir", "default_tree_top.png | default_tree_top.png | default_tree.png", "", "", "", "", "on_place"},
    {"water_flowing", "flowingliquid light flowingliquid", "default_water.png", "default_water_flowing_animated.png (vertical_frames 16x16 0.8s, backface_culling=false) | default_water_flowing_animated.png (vertical_frames 16x16 0.8s, backface_culling=true)", "[inventorycube{default_water.png{default_water.png{default_water.png", "", "!walkable !pointable !diggable buildable_to", ""},
    {"water_source", "liquid light", "default_water_source_animated.png (vertical_frames 16x16 2s)", "default_water_source_animated.png (vertical_frames 16x16 2s, backface_culling=false)", "[inventorycube{default_water.png{default_water.png{default_water.png", "", "!walkable !pointable !diggable buildable_to", ""},
    {"wood", "normal none", "default_wood.png", "", "", "", "", ""},
};
// clang-format on

TEST_F(CatalogueTest, EveryNodeLooksAndBehavesAsItsTableRowSays) {
    Core& core = world.core();
    // Collects the names that have a row, for the walk back over the registry at the end.
    std::set<std::string> listed;
    for (const LooksExpect& row : kLooks) {
        const std::string name = std::string("default:") + row.name;
        SCOPED_TRACE(name);
        listed.insert(name);
        const ItemDef* def = core.registered_nodes.find(name);
        // A missing node ends the test here, before the walk at the end is reached.
        ASSERT_NE(def, nullptr);
        std::string looks = std::string(drawtype_name(def->drawtype)) + " " + paramtype_name(def->paramtype);
        // The field is an optional, and the name is added just when it is set. So the text shows
        // whether a node sets paramtype2 itself, which a read through paramtype2_value() would
        // hide.
        if (def->paramtype2) looks += std::string(" ") + paramtype2_name(*def->paramtype2);
        EXPECT_EQ(looks, row.looks);
        EXPECT_EQ(tiles_text(def->tiles), row.tiles);
        // Order counts here as well: flowing liquids hold two special tiles with the same image,
        // first with backface_culling false, then true.
        EXPECT_EQ(tiles_text(def->special_tiles), row.special_tiles);
        // The two image columns are compared as written. An empty wield_image is a value of its
        // own: glass has an inventory image but no wield image.
        EXPECT_EQ(def->inventory_image, row.inventory_image);
        EXPECT_EQ(def->wield_image, row.wield_image);
        // A mismatch prints both texts in full, so an intended change to a definition can be
        // carried over to its row from the failure message.
        EXPECT_EQ(properties_text(*def), row.properties);
        // Uses the node default of this very world, the one its nodes were registered against.
        EXPECT_EQ(callbacks_text(*def, *core.nodedef_default), row.callbacks);
    }
    // A node the package gains has a row here too.
    for (const auto& [name, def] : core.registered_nodes.entries()) {
        // rfind with position 0 can match at the start only, so it is a prefix test. Nodes
        // registered under other prefixes are not the table's business and are passed over.
        if (name.rfind("default:", 0) == 0) {
            // Not fatal, so one run names all nodes that still need a row.
            EXPECT_TRUE(listed.count(name)) << name << " has no row";
        }
    }
}

// name again leaves out "default:", and groups has the format that parse_groups reads. The image
// needs no field, as it follows from the name.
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
        {"scorched_stuff", "Scorched Stuff", "", 99},
    };
    Core& core = world.core();
    for (const CraftItemExpect& row : items) {
        const std::string name = std::string("default:") + row.name;
        SCOPED_TRACE(name);
        // Looks among the craft items alone, so a name registered as a node or a tool would have
        // to come up here as well to pass.
        const ItemDef* def = core.registered_craftitems.find(name);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->description, row.description);
        // Ties the file name to the item name: "stick" must use "default_stick.png". An item with
        // an image named otherwise could not be a row of this table.
        EXPECT_EQ(def->inventory_image, "default_" + std::string(row.name) + ".png");
        // The 0 stands in for the rail's id and is never used, since no row here has a star.
        EXPECT_EQ(def->groups, parse_groups(row.groups, 0));
        // The written book is the exception at 1; the other rows expect 99.
        EXPECT_EQ(def->stack_max_value(), row.stack_max);
        // The prefix test holds for "book" and "book_written", which must have an on_use; for the
        // other rows it must be unset. An item added under a name that begins with "book" would be
        // expected to have one too.
        EXPECT_EQ(static_cast<bool>(def->on_use), std::string(row.name).rfind("book", 0) == 0);
    }
}

}  // namespace
}  // namespace tolvane
