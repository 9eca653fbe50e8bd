#pragma once
// What the throwing package's modules share: the arrow model and prototype,
// and the registration of each module in the package's load order.

#include <string>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/throwing/throwing.h"

namespace tolvane::throwing {

// The model node "{name}" of an arrow drawn with the images "{k}...png".
void register_arrow_box(Core& core, const std::string& name, const std::string& k);
// The entity prototype of an arrow drawn as the model node `box`.
ObjectProperties arrow_properties(const std::string& box);
// Damage of an arrow: fleshy `fleshy`, a full punch every second.
ToolCapabilities arrow_capabilities(int fleshy);

void register_arrow(Core& core);          // "throwing:arrow"
void register_fire_arrow(Core& core);     // "throwing:arrow_fire" and the trail light
void register_teleport_arrow(Core& core);
void register_dig_arrow(Core& core);
void register_build_arrow(Core& core);

}  // namespace tolvane::throwing
