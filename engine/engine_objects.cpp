// Where the objects meet the map: node reads by content id, and wake-ups
// of resting objects when the nodes around them change.
#include "engine/engine.h"

namespace engine {

void Engine::connect_objects_to_map() {
    object_env_.set_map(&map_, &items_);
    Map::ChangeListener listener;
    listener.node_set = [this](NodePos p) { objects_->wake_near_node(p.x, p.y, p.z); };
    listener.block_changed = [this](BlockPos b) { objects_->wake_near_block(b); };
    map_.set_change_listener(std::move(listener));
}

std::optional<const tolvane::ItemDef*> Engine::get_node_def_or_nil(tolvane::NodePos node) const {
    content_t content = CONTENT_AIR;
    if (!map_.get_content(node, content)) return std::nullopt;
    const tolvane::ItemDef* def = items_.find_item_by_id(content);
    return def && def->type == tolvane::ItemType::node ? def : nullptr;
}

}  // namespace engine
