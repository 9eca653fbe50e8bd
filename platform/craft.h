#pragma once
// Crafting, tool-repair, cooking and fuel recipes as packages register them.

#include <string>
#include <utility>
#include <vector>

#include "platform/item_stack.h"

namespace tolvane {

struct CraftDef {
    // "shaped" (the default), "shapeless", "toolrepair", "cooking", "fuel".
    std::string type = "shaped";
    std::string output;                              // item string
    std::vector<std::vector<std::string>> recipe;    // shaped: rows of names, "group:g" or ""
    std::vector<std::string> items;                  // shapeless ingredients; cooking and fuel: one
    std::vector<std::pair<std::string, std::string>> replacements;  // ingredient -> what stays
    double cooktime = -1;                            // cooking; < 0: the registry's default
    double burntime = 1;                             // fuel
    double additional_wear = 0;                      // toolrepair

    // Where it was registered, for recipe debugging: package and source place.
    std::string registered_by;
    std::string source_location;
};

// The registry's answer to a crafting, cooking or fuel query.
struct CraftResult {
    ItemStack item;                       // the product; empty when no recipe matches
    double time = 0;                      // cooking: seconds to cook; fuel: seconds it burns
    std::vector<ItemStack> decremented;   // the input after one use (replacements already in emptied cells)
    std::vector<ItemStack> replacements;  // replacement items that found no emptied cell
};

}  // namespace tolvane
