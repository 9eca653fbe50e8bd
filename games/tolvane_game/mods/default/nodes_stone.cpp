// The stone family: natural stone, cobble, bricks, sandstone and obsidian.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

using default_pkg::NodeRow;

namespace {

const std::vector<NodeRow>& stone_rows() {
    static const std::vector<NodeRow> rows = {
        {"stone", "Stone", {{"cracky", 3}, {"stone", 1}}, "default:cobble", {"default_stone.png"}, true},
        {"cobble", "Cobblestone", {{"cracky", 3}, {"stone", 2}}, "", {"default_cobble.png"}, false},
        {"stonebrick", "Stone Brick", {{"cracky", 2}, {"stone", 1}}, "", {"default_stone_brick.png"}, false},
        {"mossycobble", "Mossy Cobblestone", {{"cracky", 3}, {"stone", 1}}, "", {"default_mossycobble.png"}, false},
        {"desert_stone", "Desert Stone", {{"cracky", 3}, {"stone", 1}}, "default:desert_cobble",
         {"default_desert_stone.png"}, true},
        {"desert_cobble", "Desert Cobblestone", {{"cracky", 3}, {"stone", 2}}, "", {"default_desert_cobble.png"},
         false},
        {"desert_stonebrick", "Desert Stone Brick", {{"cracky", 2}, {"stone", 1}}, "",
         {"default_desert_stone_brick.png"}, false},
        {"sandstone", "Sandstone", {{"crumbly", 2}, {"cracky", 3}}, "", {"default_sandstone.png"}, true},
        {"sandstonebrick", "Sandstone Brick", {{"cracky", 2}}, "", {"default_sandstone_brick.png"}, false},
        {"obsidian", "Obsidian", {{"cracky", 1}, {"level", 2}}, "", {"default_obsidian.png"}, true},
        {"obsidianbrick", "Obsidian Brick", {{"cracky", 1}, {"level", 2}}, "", {"default_obsidian_brick.png"},
         false},
    };
    return rows;
}

}  // namespace

void register_stone_nodes(Core& core) {
    DefaultApi& api = default_api(core);
    for (const NodeRow& row : stone_rows()) {
        ItemDef def = default_pkg::node_from_row(row, api.node_sound_stone_defaults({}));
        // The natural stones drop their cobble; older worlds knew them as minerals.
        if (row.name == "stone" || row.name == "desert_stone") def.extra["legacy_mineral"] = true;
        core.register_node(default_pkg::full_name(row.name), std::move(def));
    }
}

}  // namespace tolvane
