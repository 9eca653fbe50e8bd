// Shields of wood and steel, tool items carrying their protection as the
// `armor_shield` group that an armor-wearing package reads. Its presence also
// lets the armor package make a shield of each of its metals.
#include "games/tolvane_game/mods/shields/package.h"

#include <string>
#include <vector>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

struct Shield {
    std::string key, name, material;
    int armor, use;
};

void load_shields(Core& core) {
    const std::vector<Shield> list = {
        {"wood", "Wooden Shield", "default:wood", 5, 2000},
        {"steel", "Steel Shield", "default:steel_ingot", 10, 500},
    };
    for (const Shield& s : list) {
        const std::string name = "shields:shield_" + s.key;
        ItemDef def;
        def.description = s.name;
        def.inventory_image = "shields_inv_shield_" + s.key + ".png";
        def.groups = {{"armor_shield", s.armor}, {"armor_heal", 0}, {"armor_use", s.use}};
        core.register_tool(name, std::move(def));
        CraftDef recipe;
        recipe.output = name;
        recipe.recipe = {{s.material, s.material, s.material}, {s.material, s.material, s.material},
                         {"", s.material, ""}};
        core.register_craft(recipe);
    }
}

}  // namespace

PackageInfo shields_package() {
    return {.name = "shields", .depends = {"default"}, .load = load_shields};
}

}  // namespace tolvane
