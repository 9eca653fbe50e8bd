#include "engine/objects/host_object_environment.h"

#include "builtin/game/core.h"
#include "engine/objects/node_collision.h"
#include "platform/host.h"

namespace tolvane {

bool HostObjectEnvironment::node_collision_boxes(int x, int y, int z, std::vector<Box>& out) const {
    const std::optional<Node> node = host_.get_node_or_nil(Pos{double(x), double(y), double(z)});
    if (!node || node->name == "ignore") return false;
    append_node_collision_boxes(host_.item_defs().find_item(node->name), *node, out);
    return true;
}

const EntityDef* HostObjectEnvironment::entity_def(const std::string& kind) const {
    if (!core_) return nullptr;
    auto it = core_->registered_entities.find(kind);
    return it == core_->registered_entities.end() ? nullptr : it->second.get();
}

const ItemDefs* HostObjectEnvironment::item_defs() const { return &host_.item_defs(); }

void HostObjectEnvironment::log(LogLevel level, const std::string& line) { host_.log(level, line); }

}  // namespace tolvane
