// Tin and silver: for each an ore in stone, the lump it yields, the ingot the
// lump smelts into and a block of nine ingots. Their ingots are what the
// armor package makes tin and silver pieces of.
#include "games/tolvane_game/mods/moreores/package.h"

#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "builtin/game/node_desc.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane {

namespace {

// Adds a small family of nodes, items and recipes for each metal in a fixed table. One loop builds
// the item names from the metal's key, registers ore, block, lump and ingot under them, and then
// ties these together with recipes: ore drops the lump, the lump is cooked into an ingot, and nine
// ingots and a block turn into each other.
struct Metal {
    std::string key;    // "tin"
    std::string name;   // "Tin"
    int cracky;         // hardness of ore and block
};

// A further row is enough for another metal, provided textures named after its key exist. The key
// is also part of the item names, so changing it renames the items.
const std::vector<Metal>& metals() {
    static const std::vector<Metal> list = {{"tin", "Tin", 2}, {"silver", "Silver", 2}};
    return list;
}

void load_moreores(Core& core) {
    // The stone sounds come from the default package, which therefore has to be loaded first.
    DefaultApi& def = default_api(core);
    for (const Metal& m : metals()) {
        const std::string p = "moreores:";
        const std::string ingot = p + m.key + "_ingot", lump = p + m.key + "_lump", block = p + m.key + "_block";
        // The "^" in the tile lays the metal's picture over plain stone. Digging gives the lump,
        // not the ore node.
        core.register_node(p + "mineral_" + m.key,
                           to_item_def({.description = m.name + " Ore",
                                        .tiles = {Tile{"default_stone.png^moreores_mineral_" + m.key + ".png"}},
                                        .groups = {{"cracky", m.cracky}},
                                        .drop = Drop::string(lump),
                                        .sounds = def.node_sound_stone_defaults({})}));
        // The block's groups are fixed here and do not follow the table's `cracky`.
        core.register_node(block, to_item_def({.description = m.name + " Block",
                                               .tiles = {"moreores_" + m.key + "_block.png"},
                                               .groups = {{"cracky", 1}, {"level", 2}},
                                               .is_ground_content = false,
                                               .sounds = def.node_sound_stone_defaults({})}));
        ItemDef lump_def;
        lump_def.description = m.name + " Lump";
        lump_def.inventory_image = "moreores_" + m.key + "_lump.png";
        core.register_craftitem(lump, std::move(lump_def));
        ItemDef ingot_def;
        ingot_def.description = m.name + " Ingot";
        ingot_def.inventory_image = "moreores_" + m.key + "_ingot.png";
        core.register_craftitem(ingot, std::move(ingot_def));

        CraftDef smelt;
        smelt.type = "cooking";
        smelt.output = ingot;
        // A cooking recipe names its input in `items`; the grid recipes below use `recipe`.
        smelt.items = {lump};
        core.register_craft(smelt);
        CraftDef to_block;
        to_block.output = block;
        to_block.recipe = {{ingot, ingot, ingot}, {ingot, ingot, ingot}, {ingot, ingot, ingot}};
        core.register_craft(to_block);
        CraftDef from_block;
        // Nine come back for one block, the same number that went in, so converting either way
        // gains and loses nothing.
        from_block.output = ingot + " 9";
        from_block.recipe = {{block}};
        core.register_craft(from_block);
    }
}

}  // namespace

PackageInfo moreores_package() {
    return {.name = "moreores", .depends = {"default"}, .load = load_moreores};
}

}  // namespace tolvane
