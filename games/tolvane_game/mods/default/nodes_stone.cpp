// The stone family: natural stone, cobble, bricks, sandstone and obsidian.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

// Lists the stone nodes as rows of data, then gives them all the same stone sounds and registers
// them in list order. Stone and desert stone share the legacy mineral entry and each drop their
// own cobble, while the other rows set no drop. The "stone" group carries a value as well as
// membership: the two plain cobbles have 2, the other members, mossy cobble included, have 1, and
// the sandstone and obsidian rows are not in it.
void register_stone_nodes(Core& core) {
    // The natural stones drop their cobble; older worlds knew them as minerals.
    const std::map<std::string, Value> mineral = {{"legacy_mineral", true}};
    // Natural stones are ground content; placed and crafted ones are not.
    std::vector<default_pkg::NamedNode> rows = {
        {"stone", {.description = "Stone", .tiles = {"default_stone.png"}, .groups = {{"cracky", 3}, {"stone", 1}},
                   .drop = Drop::string("default:cobble"), .extra = mineral}},
        {"cobble", {.description = "Cobblestone", .tiles = {"default_cobble.png"},
                    .groups = {{"cracky", 3}, {"stone", 2}}, .is_ground_content = false}},
        {"stonebrick", {.description = "Stone Brick", .tiles = {"default_stone_brick.png"},
                        .groups = {{"cracky", 2}, {"stone", 1}}, .is_ground_content = false}},
        {"mossycobble", {.description = "Mossy Cobblestone", .tiles = {"default_mossycobble.png"},
                         .groups = {{"cracky", 3}, {"stone", 1}}, .is_ground_content = false}},
        {"desert_stone", {.description = "Desert Stone", .tiles = {"default_desert_stone.png"},
                          .groups = {{"cracky", 3}, {"stone", 1}}, .drop = Drop::string("default:desert_cobble"),
                          .extra = mineral}},
        {"desert_cobble", {.description = "Desert Cobblestone", .tiles = {"default_desert_cobble.png"},
                           .groups = {{"cracky", 3}, {"stone", 2}}, .is_ground_content = false}},
        {"desert_stonebrick", {.description = "Desert Stone Brick", .tiles = {"default_desert_stone_brick.png"},
                               .groups = {{"cracky", 2}, {"stone", 1}}, .is_ground_content = false}},
        {"sandstone", {.description = "Sandstone", .tiles = {"default_sandstone.png"},
                       .groups = {{"crumbly", 2}, {"cracky", 3}}}},
        {"sandstonebrick", {.description = "Sandstone Brick", .tiles = {"default_sandstone_brick.png"},
                            .groups = {{"cracky", 2}}, .is_ground_content = false}},
        {"obsidian", {.description = "Obsidian", .tiles = {"default_obsidian.png"},
                      .groups = {{"cracky", 1}, {"level", 2}}}},
        {"obsidianbrick", {.description = "Obsidian Brick", .tiles = {"default_obsidian_brick.png"},
                           .groups = {{"cracky", 1}, {"level", 2}}, .is_ground_content = false}},
    };
    // One lookup serves the whole list, so a new row needs no sounds of its own.
    const NodeSounds sounds = default_api(core).node_sound_stone_defaults({});
    // Taken by non-const reference, since a const row could be neither completed nor moved from.
    for (default_pkg::NamedNode& row : rows) {
        // Assigned before the description is moved away; a sound set written in a row would be
        // overwritten here.
        row.desc.sounds = sounds;
        // Moving spares a copy of the tiles, groups and strings. The rows are left with emptied
        // descriptions, so nothing may use them after this loop.
        core.register_node(default_pkg::full_name(row.name), to_item_def(std::move(row.desc)));
    }
}

}  // namespace tolvane
