#pragma once
// Crafting, tool-repair, cooking and fuel recipes as packages register them.

#include <string>
#include <utility>
#include <vector>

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

}  // namespace tolvane
