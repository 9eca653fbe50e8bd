#include "builtin/game/item.h"

#include "builtin/game/core.h"

namespace tolvane {

void start_item_module(Core& core) { (void)core; }

}  // namespace tolvane
