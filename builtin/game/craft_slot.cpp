/*
 * Forwards a recipe to the stored function, working on a copy when it adds the place, as in
 * "a.cpp:12", since the caller's recipe is const.
 */
#include "builtin/game/craft_slot.h"

#include <stdexcept>
#include <string>

namespace tolvane {

void CraftSlot::operator()(const CraftDef& recipe, const char* file, int line) const {
    if (!fn_) throw std::logic_error("register_craft: the slot is empty");
    if (!recipe.source_location.empty() || !file) {
        fn_(recipe);
        return;
    }
    CraftDef placed = recipe;
    placed.source_location = std::string(file) + ":" + std::to_string(line);
    fn_(placed);
}

}  // namespace tolvane
