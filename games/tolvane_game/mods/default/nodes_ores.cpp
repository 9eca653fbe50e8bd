// Ores in stone and the blocks made of their metals and gems.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

using default_pkg::NodeRow;

namespace {

std::string ore_tile(const std::string& mineral) { return "default_stone.png^default_mineral_" + mineral + ".png"; }

const std::vector<NodeRow>& ore_rows() {
    static const std::vector<NodeRow> rows = {
        {"stone_with_coal", "Coal Ore", {{"cracky", 3}}, "default:coal_lump", {ore_tile("coal")}, true},
        {"coalblock", "Coal Block", {{"cracky", 3}}, "", {"default_coal_block.png"}, false},
        {"stone_with_iron", "Iron Ore", {{"cracky", 2}}, "default:iron_lump", {ore_tile("iron")}, true},
        {"steelblock", "Steel Block", {{"cracky", 1}, {"level", 2}}, "", {"default_steel_block.png"}, false},
        {"stone_with_copper", "Copper Ore", {{"cracky", 2}}, "default:copper_lump", {ore_tile("copper")}, true},
        {"copperblock", "Copper Block", {{"cracky", 1}, {"level", 2}}, "", {"default_copper_block.png"}, false},
        {"bronzeblock", "Bronze Block", {{"cracky", 1}, {"level", 2}}, "", {"default_bronze_block.png"}, false},
        {"stone_with_mese", "Mese Ore", {{"cracky", 1}}, "default:mese_crystal", {ore_tile("mese")}, true},
        {"mese", "Mese Block", {{"cracky", 1}, {"level", 2}}, "", {"default_mese_block.png"}, true},
        {"stone_with_gold", "Gold Ore", {{"cracky", 2}}, "default:gold_lump", {ore_tile("gold")}, true},
        {"goldblock", "Gold Block", {{"cracky", 1}}, "", {"default_gold_block.png"}, false},
        {"stone_with_diamond", "Diamond Ore", {{"cracky", 1}}, "default:diamond", {ore_tile("diamond")}, true},
        {"diamondblock", "Diamond Block", {{"cracky", 1}, {"level", 3}}, "", {"default_diamond_block.png"}, false},
    };
    return rows;
}

}  // namespace

void register_ore_nodes(Core& core) {
    DefaultApi& api = default_api(core);
    for (const NodeRow& row : ore_rows()) {
        ItemDef def = default_pkg::node_from_row(row, api.node_sound_stone_defaults({}));
        if (row.name == "mese") {
            def.paramtype = "light";
            def.light_source = 3;
        }
        core.register_node(default_pkg::full_name(row.name), std::move(def));
    }
}

}  // namespace tolvane
