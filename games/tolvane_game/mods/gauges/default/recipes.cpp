// The base package's recipes: crafting shapes, tool repair, cooking and fuel,
// written as tables. A shape is rows separated by " / " and cells by spaces;
// each cell is an ingredient code of the table below ("." an empty cell).
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/gauges/default/default_tools.h"

namespace tolvane {

namespace {

// Turns hand-written tables into crafting definitions and hands them to the core one at a time.
// Shaped recipes go first, then the repair rule, then cooking, then fuels, and each definition is
// stamped with the name of the package being loaded. Only the shaped recipes need parsing: their
// text is split into cells and each cell is looked up in the code table, while the other tables
// hold full item or group names. The tables are function-local statics, built at first use and
// read-only afterwards.
const std::map<std::string, std::string>& ingredient_codes() {
    // Codes are matched whole and by case, so "IB" is the steel block and not "I" followed by "B".
    // The "." entry maps to an empty string, which holds the cell's place so that the cells after
    // it stay in their columns.
    static const std::map<std::string, std::string> codes = {
        {"W", "group:wood"},           {"S", "group:stone"},
        {"T", "default:tree"},         {"K", "default:stick"},
        {"I", "default:steel_ingot"},  {"IB", "default:steelblock"},
        {"M", "default:mese_crystal"}, {"MB", "default:mese"},
        {"C", "default:coal_lump"},    {"D", "group:sand"},
        {"SS", "default:sandstone"},   {"L", "default:clay_lump"},
        {"R", "default:clay_brick"},   {"BR", "default:brick"},
        {"P", "default:papyrus"},      {"A", "default:paper"},
        {"B", "default:book"},         {".", ""},
    };
    return codes;
}

struct ShapedRow {
    const char* output;   // without "default:"
    // A count of 1 is left out of the output text; see register_default_recipes.
    int count;
    const char* shape;
};

const std::vector<ShapedRow>& shaped_recipes() {
    // Column positions matter: "W W / W K / . K" puts the lower stick under the right-hand column,
    // because the "." fills the left one.
    static const std::vector<ShapedRow> rows = {
        {"wood", 4, "T"},
        {"stick", 4, "W"},
        {"fence_wood", 2, "K K K / K K K"},
        {"sign_wall", 1, "W W W / W W W / . K ."},
        {"torch", 4, "C / K"},
        {"pick_wood", 1, "W W W / . K . / . K ."},
        {"pick_stone", 1, "S S S / . K . / . K ."},
        {"pick_steel", 1, "I I I / . K . / . K ."},
        {"pick_mese", 1, "M M M / . K . / . K ."},
        {"shovel_wood", 1, "W / K / K"},
        {"shovel_stone", 1, "S / K / K"},
        {"shovel_steel", 1, "I / K / K"},
        {"axe_wood", 1, "W W / W K / . K"},
        {"axe_stone", 1, "S S / S K / . K"},
        {"axe_steel", 1, "I I / I K / . K"},
        {"sword_wood", 1, "W / W / K"},
        {"sword_stone", 1, "S / S / K"},
        {"sword_steel", 1, "I / I / K"},
        {"rail", 15, "I . I / I K I / I . I"},
        {"chest", 1, "W W W / W . W / W W W"},
        {"chest_locked", 1, "W W W / W I W / W W W"},
        {"furnace", 1, "S S S / S . S / S S S"},
        {"steelblock", 1, "I I I / I I I / I I I"},
        {"steel_ingot", 9, "IB"},
        {"sandstone", 1, "D D / D D"},
        {"sand", 4, "SS"},
        {"clay", 1, "L L / L L"},
        {"brick", 1, "R R / R R"},
        {"clay_brick", 4, "BR"},
        {"paper", 1, "P P P"},
        {"book", 1, "A / A / A"},
        {"bookshelf", 1, "W W W / B B B / W W W"},
        {"ladder", 1, "K . K / K K K / K . K"},
        {"mese", 1, "M M M / M M M / M M M"},
        {"mese_crystal", 9, "MB"},
        {"mese_crystal_fragment", 9, "M"},
    };
    return rows;
}

constexpr double kToolRepairWear = -0.02;   // a small bonus for combining two tools

// Source first, result second. Both are passed on as written, so unlike the shaped outputs they
// need their full "default:" or "group:" prefix.
const std::vector<std::pair<const char*, const char*>>& cooking_recipes() {
    static const std::vector<std::pair<const char*, const char*>> rows = {
        {"group:sand", "default:glass"},
        {"default:cobble", "default:stone"},
        {"default:iron_lump", "default:steel_ingot"},
        {"default:clay_lump", "default:clay_brick"},
    };
    return rows;
}

// Each entry pairs an item or group with its burn time in seconds; names are passed on unchanged
// here too.
const std::vector<std::pair<const char*, double>>& fuels() {
    static const std::vector<std::pair<const char*, double>> rows = {
        {"group:tree", 30},          {"default:junglegrass", 2},  {"default:leaves", 1},
        {"default:cactus", 15},      {"default:papyrus", 1},      {"default:bookshelf", 30},
        {"default:fence_wood", 15},  {"default:ladder", 5},       {"group:wood", 7},
        {"default:lava_source", 60}, {"default:torch", 4},        {"default:sign_wall", 10},
        {"default:chest", 30},       {"default:chest_locked", 30}, {"default:nyancat", 1},
        {"default:nyancat_rainbow", 1}, {"default:sapling", 10},  {"default:apple", 3},
        {"default:coal_lump", 40},
    };
    return rows;
}

// Splits on white space, so the "/" between rows needs a space on both sides: "C / K" gives two
// rows of one cell, coal lump over stick, while "C/K" would be looked up as a single code and
// rejected. The output name serves only the error message.
std::vector<std::vector<std::string>> parse_shape(const std::string& shape, const std::string& output) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(shape);
    std::vector<std::string> row;
    std::string token;
    while (in >> token) {
        if (token == "/") {
            // A moved-from vector has no guaranteed content, so the clear below is what makes the
            // next row start empty.
            rows.push_back(std::move(row));
            row.clear();
            continue;
        }
        auto it = ingredient_codes().find(token);
        // A mistyped code stops registration with an exception, so the recipes after it are not
        // registered either.
        if (it == ingredient_codes().end())
            throw RegistrationError("Unknown ingredient code " + token + " in the recipe for " + output);
        row.push_back(it->second);
    }
    // The last row has no "/" after it and would be lost without this push. For the same reason a
    // shape ending in "/" would gain an empty row.
    rows.push_back(std::move(row));
    return rows;
}

}  // namespace

void register_default_recipes(Core& core) {
    const std::string by = core.host().get_current_modname();
    for (const ShapedRow& row : shaped_recipes()) {
        CraftDef def;
        def.output = "default:" + std::string(row.output);
        // Torches become "default:torch 4", while a wooden pickaxe stays "default:pick_wood".
        if (row.count != 1) def.output += " " + std::to_string(row.count);
        def.recipe = parse_shape(row.shape, def.output);
        def.registered_by = by;
        core.register_craft(def);
    }

    // One definition with neither output nor ingredients: the type and the wear adjustment are the
    // whole rule.
    CraftDef repair;
    repair.type = "toolrepair";
    repair.additional_wear = kToolRepairWear;
    repair.registered_by = by;
    core.register_craft(repair);

    for (const auto& [source, result] : cooking_recipes()) {
        CraftDef def;
        def.type = "cooking";
        def.output = result;
        def.items = {source};   // no cooking time: the registry's default
        def.registered_by = by;
        core.register_craft(def);
    }

    // Fuels have no output; the burn time takes its place.
    for (const auto& [fuel, seconds] : fuels()) {
        CraftDef def;
        def.type = "fuel";
        def.items = {fuel};
        def.burntime = seconds;
        def.registered_by = by;
        core.register_craft(def);
    }
}

}  // namespace tolvane
