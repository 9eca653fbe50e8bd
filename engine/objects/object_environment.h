#pragma once
// What the object system needs from the world around it. The engine gives
// the ObjectManager one of these (see HostObjectEnvironment); tests give a
// small fake.

#include <string>
#include <vector>

#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/types.h"

namespace tolvane {

class ObjectEnvironment {
public:
    virtual ~ObjectEnvironment() = default;

    // Appends the solid boxes of the node at whole-number position (x, y, z),
    // relative to the node's centre. Returns false where the map is not
    // loaded; moving objects treat such a node as solid.
    virtual bool node_collision_boxes(int x, int y, int z, std::vector<Box>& out) const = 0;
    // The registered kind, or null when no kind has that name.
    virtual const EntityDef* entity_def(const std::string& kind) const = 0;
    // Item definitions for players' inventories; may be null.
    virtual const ItemDefs* item_defs() const = 0;
    virtual void log(LogLevel level, const std::string& line) = 0;
};

}  // namespace tolvane
