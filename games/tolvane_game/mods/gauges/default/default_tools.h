#pragma once
// The hand, the tools, the base recipes and the furnace. They are kept beside
// the gauges but register while the base package "default" loads: its load
// function calls these three in turn.

namespace tolvane {

class Core;

void register_default_tools(Core& core);     // the hand and the base tools
void register_default_recipes(Core& core);   // crafting, cooking and fuel recipes
void register_default_furnace(Core& core);   // the furnace nodes and their modifier

}  // namespace tolvane
