// Ores in stone and the blocks made of their metals and gems.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// Describes ores and storage blocks as rows of data and registers them in a single pass. An ore's
// tile is composed by ore_tile(), which lays the mineral image over plain stone, so "coal" gives
// default_stone.png^default_mineral_coal.png. The rows leave out their sounds, because the loop at
// the end gives every one the same stone set just before registering it.
Tile ore_tile(const std::string& mineral) { return "default_stone.png^default_mineral_" + mineral + ".png"; }

}  // namespace

// An ore row names the lump, crystal or gem it drops, while the block rows set no drop. The
// "level" group makes a block need a tool of sufficient level: 2 for steel, copper, bronze and
// mese, 3 for diamond.
void register_ore_nodes(Core& core) {
    // Ores are ground content, and so is the mese block; the other blocks are crafted.
    std::vector<default_pkg::NamedNode> rows = {
        {"stone_with_coal", {.description = "Coal Ore", .tiles = {ore_tile("coal")}, .groups = {{"cracky", 3}},
                             .drop = Drop::string("default:coal_lump")}},
        {"coalblock", {.description = "Coal Block", .tiles = {"default_coal_block.png"}, .groups = {{"cracky", 3}},
                       .is_ground_content = false}},
        {"stone_with_iron", {.description = "Iron Ore", .tiles = {ore_tile("iron")}, .groups = {{"cracky", 2}},
                             .drop = Drop::string("default:iron_lump")}},
        {"steelblock", {.description = "Steel Block", .tiles = {"default_steel_block.png"},
                        .groups = {{"cracky", 1}, {"level", 2}}, .is_ground_content = false}},
        {"stone_with_copper", {.description = "Copper Ore", .tiles = {ore_tile("copper")}, .groups = {{"cracky", 2}},
                               .drop = Drop::string("default:copper_lump")}},
        {"copperblock", {.description = "Copper Block", .tiles = {"default_copper_block.png"},
                         .groups = {{"cracky", 1}, {"level", 2}}, .is_ground_content = false}},
        {"bronzeblock", {.description = "Bronze Block", .tiles = {"default_bronze_block.png"},
                         .groups = {{"cracky", 1}, {"level", 2}}, .is_ground_content = false}},
        {"stone_with_mese", {.description = "Mese Ore", .tiles = {ore_tile("mese")}, .groups = {{"cracky", 1}},
                             .drop = Drop::string("default:mese_crystal")}},
        {"mese", {.description = "Mese Block", .tiles = {"default_mese_block.png"},
                  .groups = {{"cracky", 1}, {"level", 2}}, .paramtype = ParamType::light, .light_source = 3}},
        {"stone_with_gold", {.description = "Gold Ore", .tiles = {ore_tile("gold")}, .groups = {{"cracky", 2}},
                             .drop = Drop::string("default:gold_lump")}},
        {"goldblock", {.description = "Gold Block", .tiles = {"default_gold_block.png"}, .groups = {{"cracky", 1}},
                       .is_ground_content = false}},
        {"stone_with_diamond", {.description = "Diamond Ore", .tiles = {ore_tile("diamond")},
                                .groups = {{"cracky", 1}}, .drop = Drop::string("default:diamond")}},
        {"diamondblock", {.description = "Diamond Block", .tiles = {"default_diamond_block.png"},
                          .groups = {{"cracky", 1}, {"level", 3}}, .is_ground_content = false}},
    };
    // Fetched once and copied into each row, so the rows cannot drift apart in sound.
    const NodeSounds sounds = default_api(core).node_sound_stone_defaults({});
    // The reference is non-const because the loop both fills in and moves from the row; the rows
    // must not be read again afterwards.
    for (default_pkg::NamedNode& row : rows) {
        // This has to come before the move below, and it replaces any sounds a row might set for
        // itself.
        row.desc.sounds = sounds;
        // Only desc is moved from; the name is a separate member, so the order in which the two
        // arguments are evaluated does not matter.
        core.register_node(default_pkg::full_name(row.name), to_item_def(std::move(row.desc)));
    }
}

}  // namespace tolvane
