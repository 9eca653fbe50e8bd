// Old names of the ore and diamond packages stand for the current items.
#include <gtest/gtest.h>

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

// Checks that item names from two older packages lead to the base package's items, first through
// the alias tables, then through the two ways old names come up in a saved world: an item string
// and a node name. Each test builds its own world, and the aliases are there once it is
// constructed.
TEST(LegacyAliasTest, EveryOldNameResolvesToItsCurrentItem) {
    DefaultWorld world;
    // Several old names may share one target: "diamonds:diamond" and "diamonds:ingot" both become
    // default:diamond.
    const std::pair<const char*, const char*> table[] = {
        {"moreores:mineral_gold", "default:stone_with_gold"},
        {"moreores:gold_block", "default:goldblock"},
        {"moreores:gold_lump", "default:gold_lump"},
        {"moreores:gold_ingot", "default:gold_ingot"},
        {"moreores:mineral_copper", "default:stone_with_copper"},
        {"moreores:copper_lump", "default:copper_lump"},
        {"moreores:copper_ingot", "default:copper_ingot"},
        {"moreores:copper_block", "default:copperblock"},
        {"moreores:bronze_ingot", "default:bronze_ingot"},
        {"moreores:bronze_block", "default:bronzeblock"},
        {"diamonds:diamond_in_ground", "default:stone_with_diamond"},
        {"diamonds:block", "default:diamondblock"},
        {"diamonds:sword", "default:sword_diamond"},
        {"diamonds:pick", "default:pick_diamond"},
        {"diamonds:shovel", "default:shovel_diamond"},
        {"diamonds:axe", "default:axe_diamond"},
        {"diamonds:diamond", "default:diamond"},
        {"diamonds:ingot", "default:diamond"},
    };
    Core& core = world.core();
    for (const auto& [old_name, current] : table) {
        SCOPED_TRACE(old_name);
        // Fatal, because at() on the next line throws for a missing key.
        ASSERT_TRUE(core.registered_aliases.count(old_name));
        EXPECT_EQ(core.registered_aliases.at(old_name), current);
        // The alias has to be known in two places, the core's table and the host's item
        // definitions, which resolve names on their own.
        EXPECT_EQ(world.host().item_defs().resolve_alias(old_name), current);
        // Items that exist are found under the old name too.
        if (const ItemDef* def = core.registered_items.find(current)) {
            // Compares pointers, so both names must reach the very same definition, not an equal
            // copy.
            EXPECT_EQ(core.registered_items.find(old_name), def);
        }
    }
}

TEST(LegacyAliasTest, OldItemsInAChestLoadAsCurrentOnes) {
    DefaultWorld world;
    // The item definitions are handed to parse so that it can replace the old name; the count is
    // kept.
    const ItemStack old = ItemStack::parse("moreores:gold_ingot 5", &world.host().item_defs());
    EXPECT_EQ(old.name, "default:gold_ingot");
    EXPECT_EQ(old.count, 5);
}

TEST(LegacyAliasTest, AnOldDiamondOreNodeIsTheDiamondOre) {
    DefaultWorld world;
    const ItemDef* ore = world.core().registered_nodes.find("diamonds:diamond_in_ground");
    ASSERT_NE(ore, nullptr);
    EXPECT_EQ(ore->name, "default:stone_with_diamond");
    ASSERT_TRUE(ore->drop && ore->drop->item);
    EXPECT_EQ(*ore->drop->item, "default:diamond");
}

}  // namespace
}  // namespace tolvane
