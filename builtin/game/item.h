#pragma once
// Placing, dropping, punching, digging, drops and eating: the default
// operations that definitions call through the core table.

namespace tolvane {

class Core;

// Installs item_place, item_place_node, item_place_object, item_drop,
// node_punch, node_dig and handle_node_drops into the core's slots.
void start_item_module(Core& core);

}  // namespace tolvane
