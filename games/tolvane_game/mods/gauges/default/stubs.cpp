// Placeholders until the tools, recipes and furnace land; each will move to
// its own file and this one goes away.
#include "games/tolvane_game/mods/gauges/default/default_tools.h"

namespace tolvane {

void register_default_tools(Core&) {}
void register_default_recipes(Core&) {}
void register_default_furnace(Core&) {}

}  // namespace tolvane
