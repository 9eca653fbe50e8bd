#pragma once
// Item definitions as the engine holds them, dig parameters and the
// crafting-recipe registry.

#include <optional>
#include <string>
#include <vector>

#include "platform/craft.h"
#include "platform/item_def.h"
#include "platform/item_stack.h"

namespace tolvane {

class ItemService {
public:
    virtual const ItemDefs& item_defs() const = 0;                    // definitions by name, aliases followed
    // Whether a tool digs a node of `groups`, in what time and with what wear (docs/digging.md).
    virtual DigParams get_dig_params(const Groups& groups, const ToolCapabilities& caps) const = 0;
    virtual ToolCapabilities get_tool_capabilities(const ItemStack& stack) const = 0;  // the hand's when none
    virtual void register_craft(const CraftDef& recipe) = 0;          // adds a recipe
    // Matches `items` (a grid `width` wide) against the recipes of `method`:
    // "normal" (crafting grid), "cooking" or "fuel". No match: an empty item.
    virtual CraftResult get_craft_result(const std::string& method, int width,
                                         const std::vector<ItemStack>& items) const = 0;
    virtual std::optional<CraftDef> get_craft_recipe(const std::string& output) const = 0;  // the first making it
    virtual std::vector<CraftDef> get_all_craft_recipes(const std::string& output) const = 0;  // every one

protected:
    ~ItemService() = default;
};

}  // namespace tolvane
