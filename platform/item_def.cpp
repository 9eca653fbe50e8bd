#include "platform/item_def.h"

namespace tolvane {

const char* item_type_name(ItemType t) {
    switch (t) {
    case ItemType::none: return "none";
    case ItemType::node: return "node";
    case ItemType::craft: return "craft";
    case ItemType::tool: return "tool";
    }
    return "invalid";
}

}  // namespace tolvane
