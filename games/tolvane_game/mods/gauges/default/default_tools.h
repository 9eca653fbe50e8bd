#pragma once
// The hand, the tools, the base recipes and the furnace. They are kept beside
// the gauges but register while the base package "default" loads: its load
// function calls these three in turn.

#include <string>

#include "platform/types.h"

namespace tolvane {

class Core;

void register_default_tools(Core& core);     // the hand and the base tools
void register_default_recipes(Core& core);   // crafting, cooking and fuel recipes
void register_default_furnace(Core& core);   // the furnace nodes and their modifier

// Changes the node at `pos` to `name` in place, keeping param1, param2 and all
// metadata (fields and inventories); nothing when it already has that name.
void hacky_swap_node(Core& core, Pos pos, const std::string& name);

}  // namespace tolvane
