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

const CallbackSite& ItemCallbackSites::site(Kind kind) const {
    static const char* const names[kind_count] = {
        "on_construct", "on_destruct", "after_destruct", "on_place", "on_secondary_use", "on_use", "on_punch",
        "on_dig", "on_drop", "on_receive_fields", "on_metadata_inventory_put", "on_metadata_inventory_take",
        "on_metadata_inventory_move"};
    auto& slot = sites_[kind];
    if (!slot) slot = std::make_unique<CallbackSite>(CallbackSite{package_, label_ + " " + names[kind]});
    return *slot;
}

}  // namespace tolvane
