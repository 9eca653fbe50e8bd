#pragma once
// The object system's view of the world through the Host and the Core's
// entity registry: what the Engine hands its ObjectManager.

#include "engine/objects/object_environment.h"

namespace tolvane {

class Core;
class Host;

class HostObjectEnvironment final : public ObjectEnvironment {
public:
    // `core` may be set later (the Core is made after the Host exists).
    explicit HostObjectEnvironment(Host& host, const Core* core = nullptr) : host_(host), core_(core) {}
    void set_core(const Core* core) { core_ = core; }

    bool node_collision_boxes(int x, int y, int z, std::vector<Box>& out) const override;
    const EntityDef* entity_def(const std::string& kind) const override;
    const ItemDefs* item_defs() const override;
    void log(LogLevel level, const std::string& line) override;

private:
    Host& host_;
    const Core* core_;
};

}  // namespace tolvane
