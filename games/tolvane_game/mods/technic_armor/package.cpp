// Armor pieces as tool items carrying their protection values as groups.
// The whole package waits for a "technic" package; tin and silver need
// "moreores", shields need "shields".
#include "games/tolvane_game/mods/technic_armor/package.h"

#include <cmath>
#include <string>
#include <vector>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

// Builds every armor tool as the product of two tables, metals and pieces, and gives each tool a
// matching recipe. The loader first checks that the metal package is present, then assembles the
// metal list, and passes each metal and piece pair to one function for the tool and another for
// its recipe. Both take the item name from the same helper, so a recipe's output always names a
// registered tool. Nothing is kept after loading except the constant piece tables.
struct Metal {
    std::string key, name;
    double armor;
    int heal, use;
    std::string ingot;
};

struct Piece {
    std::string word, suffix, group;
    int factor;
    std::vector<std::string> shape;   // rows; 'I' the ingot, '.' an empty cell
};

// The factor is multiplied by a metal's armor value to give the points of a piece. In brass (1.8)
// the four pieces come to 9, 14, 12 and 7, each rounded down on its own, so a full set gives 42.
const std::vector<Piece>& body_pieces() {
    static const std::vector<Piece> pieces = {
        {"helmet", " Helmet", "armor_head", 5, {"III", "I.I", "..."}},
        {"chestplate", " Chestplate", "armor_torso", 8, {"I.I", "III", "III"}},
        {"leggings", " Leggings", "armor_legs", 7, {"III", "I.I", "I.I"}},
        {"boots", " Boots", "armor_feet", 4, {"I.I", "I.I"}},
    };
    return pieces;
}

// Kept out of body_pieces() because shields are registered only when the "shields" package is
// present.
const Piece& shield_piece() {
    static const Piece shield{"shield", " Shield", "armor_shield", 5, {"III", "III", ".I."}};
    return shield;
}

std::vector<Metal> metals(const Host& host) {
    std::vector<Metal> list = {
        {"brass", "Brass", 1.8, 0, 650, "technic:brass_ingot"},
        {"cast", "Cast Iron", 2.5, 8, 200, "technic:cast_iron_ingot"},
        {"carbon", "Carbon Steel", 2.7, 10, 100, "technic:carbon_steel_ingot"},
        {"stainless", "Stainless Steel", 2.7, 10, 75, "technic:stainless_steel_ingot"},
    };
    // These ingots belong to "moreores", so the metals join the list only when it is there. The
    // list then grows from four metals to six, and the body tools from 16 to 24.
    if (host.get_package("moreores")) {
        list.push_back({"tin", "Tin", 1.6, 0, 750, "moreores:tin_ingot"});
        list.push_back({"silver", "Silver", 1.8, 6, 650, "moreores:silver_ingot"});
    }
    return list;
}

std::string piece_name(const Piece& p, const Metal& m) { return "technic_armor:" + p.word + "_" + m.key; }

void register_piece(Core& core, const Piece& p, const Metal& m) {
    ItemDef def;
    def.description = m.name + p.suffix;
    def.inventory_image = "technic_armor_inv_" + p.word + "_" + m.key + ".png";
    // Whole armor points, rounded down: cast iron helmet 5 x 2.5 = 12.5 gives 12.
    // The small epsilon keeps products such as 5 x 1.8 from landing just below 9.
    def.groups = {{p.group, static_cast<int>(std::floor(p.factor * m.armor + 1e-9))},
                  {"armor_heal", m.heal},
                  {"armor_use", m.use}};
    def.extra["wear"] = 0;
    core.register_tool(piece_name(p, m), std::move(def));
}

// Turns the rows of the shape into a craft grid, with the metal's ingot for 'I' and an empty
// string for any other character. The chestplate's first row "I.I" in brass becomes brass ingot,
// empty, brass ingot.
void register_piece_recipe(Core& core, const Piece& p, const Metal& m) {
    CraftDef recipe;
    recipe.output = piece_name(p, m);
    for (const std::string& row : p.shape) {
        std::vector<std::string> cells;
        for (char c : row) cells.push_back(c == 'I' ? m.ingot : std::string());
        recipe.recipe.push_back(std::move(cells));
    }
    core.register_craft(recipe);
}

void load_technic_armor(Core& core) {
    const Host& host = core.host();
    if (!host.get_package("technic")) return;
    const std::vector<Metal> list = metals(host);
    for (const Metal& m : list)
        for (const Piece& p : body_pieces()) register_piece(core, p, m);
    for (const Metal& m : list)
        for (const Piece& p : body_pieces()) register_piece_recipe(core, p, m);
    if (host.get_package("shields")) {
        for (const Metal& m : list) {
            register_piece(core, shield_piece(), m);
            register_piece_recipe(core, shield_piece(), m);
        }
    }
}

}  // namespace

// All three dependencies are optional, so the package can load without them; load_technic_armor
// checks for each before using its items.
PackageInfo technic_armor_package() {
    return {.name = "technic_armor",
            .optional_depends = {"technic", "moreores", "shields"},
            .load = load_technic_armor};
}

}  // namespace tolvane
