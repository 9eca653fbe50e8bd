// Worlds made with the older ore and diamond packages keep their items: each
// old name stands for the base package's item that replaced it.
#include "games/tolvane_game/mods/external_legacy/package.h"

#include <utility>
#include <vector>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

// Registers a fixed table of old item names as aliases, so that stacks and nodes saved under them
// resolve to items of the base package.
const std::vector<std::pair<const char*, const char*>>& legacy_aliases() {
    // Each pair is the old name, then the current one. Several old names may share a target, as
    // "diamonds:diamond" and "diamonds:ingot" do, so the table cannot be read backwards.
    static const std::vector<std::pair<const char*, const char*>> aliases = {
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
    return aliases;
}

void load_external_legacy(Core& core) {
    // Only names are registered here; the items behind them must come from the base package.
    for (const auto& [old_name, current] : legacy_aliases()) core.register_alias(old_name, current);
}

}  // namespace

// The dependency makes "default" load first, so the alias targets are already registered when
// load_external_legacy runs.
PackageInfo external_legacy_package() {
    return {.name = "external_legacy", .depends = {"default"}, .load = load_external_legacy};
}

}  // namespace tolvane
