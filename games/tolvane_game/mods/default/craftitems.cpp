// The base package's craft items: lumps, ingots, crystals, bricks, sticks,
// paper and the two books.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// Registers the package's plain items from one static table, a row per item. register_craftitems
// walks the rows at load and builds a definition from each, deriving image and registered name
// from the row's short name. Rows flagged as books also get the use action that opens the book
// form.
struct CraftItemRow {
    std::string name, description;
    Groups groups;
    bool book = false;        // used as a book
    std::optional<int> stack_max = std::nullopt;
};

const std::vector<CraftItemRow>& craftitem_rows() {
    static const std::vector<CraftItemRow> rows = {
        {"stick", "Stick", {{"stick", 1}}},
        {"paper", "Paper", {}},
        {"book", "Book", {{"book", 1}}, true},
        {"book_written", "Book With Text", {{"book", 1}, {"not_in_creative_inventory", 1}}, true, 1},
        {"coal_lump", "Coal Lump", {{"coal", 1}}},
        {"iron_lump", "Iron Lump", {}},
        {"copper_lump", "Copper Lump", {}},
        {"mese_crystal", "Mese Crystal", {}},
        {"gold_lump", "Gold Lump", {}},
        {"diamond", "Diamond", {}},
        {"clay_lump", "Clay Lump", {}},
        {"steel_ingot", "Steel Ingot", {}},
        {"copper_ingot", "Copper Ingot", {}},
        {"bronze_ingot", "Bronze Ingot", {}},
        {"gold_ingot", "Gold Ingot", {}},
        {"mese_crystal_fragment", "Mese Crystal Fragment", {}},
        {"clay_brick", "Clay Brick", {}},
        {"obsidian_shard", "Obsidian Shard", {}},
    };
    return rows;
}

}  // namespace

void register_craftitems(Core& core) {
    for (const CraftItemRow& row : craftitem_rows()) {
        ItemDef def;
        def.description = row.description;
        // The short name must match the texture file: "stick" gives "default_stick.png".
        def.inventory_image = "default_" + row.name + ".png";
        def.groups = row.groups;
        // Stays unset for every row except "book_written".
        def.stack_max = row.stack_max;
        if (row.book) def.on_use = default_pkg::book_use(core);
        core.register_craftitem(default_pkg::full_name(row.name), std::move(def));
    }
}

}  // namespace tolvane
