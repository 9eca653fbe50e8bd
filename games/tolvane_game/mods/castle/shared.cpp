// The castle's material and colour tables, and its small helpers.
#include "games/tolvane_game/mods/castle/internal.h"

#include <utility>

namespace tolvane::castle {

// Supplies the tables that the castle's registration loops run over, and the helpers that build
// node boxes, inventory log callbacks and recipes. Each table is a function-local static, built on
// the first call and handed out by const reference, so callers may keep references to its rows.
// Row order is the order in which nodes are registered. The helpers keep no state: they fill a
// definition and return it or register it at once.
const std::vector<Material>& materials() {
    static const std::vector<Material> list = {
        {"stonewall", "Stonewall", "castle_stonewall.png", "castle:stonewall"},
        {"cobble", "Cobble", "default_cobble.png", "default:cobble"},
        {"stonebrick", "Stonebrick", "default_stone_brick.png", "default:stonebrick"},
        {"sandstonebrick", "Sandstone Brick", "default_sandstone_brick.png", "default:sandstone_brick"},
        {"desertstonebrick", "Desert Stone Brick", "default_desert_stone_brick.png", "default:desert_stonebrick"},
        {"stone", "Stone", "default_stone.png", "default:stone"},
        {"sandstone", "Sandstone", "default_sandstone.png", "default:sandstone"},
        {"desertstone", "Desert Stone", "default_desert_stone.png", "default:desert_stone"},
    };
    return list;
}

// The first field goes into item and texture names, such as "wool:dark_grey" and
// "wool_dark_grey.png", so it must match the wool names exactly; the second is the text shown to
// players.
const std::vector<Colour>& colours() {
    static const std::vector<Colour> list = {
        {"white", "White"},   {"grey", "Grey"},           {"black", "Black"},           {"red", "Red"},
        {"yellow", "Yellow"}, {"green", "Green"},         {"cyan", "Cyan"},             {"blue", "Blue"},
        {"magenta", "Magenta"}, {"orange", "Orange"},     {"violet", "Violet"},         {"dark_grey", "Dark Grey"},
        {"dark_green", "Dark Green"}, {"pink", "Pink"},   {"brown", "Brown"},
    };
    return list;
}

NodeBox fixed(std::vector<Box> boxes) {
    NodeBox b;
    b.type = "fixed";
    b.fixed = std::move(boxes);
    return b;
}

// Lets a box be written in sixteenths of a node: -8 becomes -0.5 and 3 becomes 0.1875. The boxes
// are taken by value, so scaling them leaves the caller's list alone.
NodeBox fixed16(std::vector<Box> boxes) {
    for (Box& b : boxes)
        for (double& v : b) v /= 16.0;
    return fixed(std::move(boxes));
}

namespace {
// No player gives an empty name, so the log callbacks still write their line.
std::string who(const ObjectRef& player) { return player ? player->get_player_name() : std::string(); }
}  // namespace

// The callback keeps its own copy of thing, since callers pass a temporary string that is gone by
// the time it runs; core is held by reference.
OnInvMove log_move(Core& core, const std::string& thing) {
    return [&core, thing](Pos pos, const std::string&, int, const std::string&, int, int, const ObjectRef& player) {
        core.log(LogLevel::action, who(player) + " moves stuff in " + thing + " at " + pos_to_string(pos));
    };
}

OnInvPut log_put(Core& core, const std::string& thing) {
    return [&core, thing](Pos pos, const std::string&, int, const ItemStack&, const ObjectRef& player) {
        core.log(LogLevel::action, who(player) + " moves stuff to " + thing + " at " + pos_to_string(pos));
    };
}

// Shares log_put's callback type, so the compiler won't notice if the two are swapped; only the
// logged words differ.
OnInvPut log_take(Core& core, const std::string& thing) {
    return [&core, thing](Pos pos, const std::string&, int, const ItemStack&, const ObjectRef& player) {
        core.log(LogLevel::action, who(player) + " takes stuff from " + thing + " at " + pos_to_string(pos));
    };
}

// Rows run from top to bottom, and the output may carry a count, as in "castle:pillars_stone_top
// 4". The recipe type stays at the default of CraftDef.
void shaped(Core& core, const std::string& output, std::vector<std::vector<std::string>> rows) {
    CraftDef r;
    r.output = output;
    r.recipe = std::move(rows);
    core.register_craft(r);
}

void shapeless(Core& core, const std::string& output, std::vector<std::string> items,
               std::vector<std::pair<std::string, std::string>> replacements) {
    CraftDef r;
    r.type = "shapeless";
    r.output = output;
    r.items = std::move(items);
    r.replacements = std::move(replacements);
    core.register_craft(r);
}

}  // namespace tolvane::castle
