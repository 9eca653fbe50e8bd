#pragma once
// What the object system needs from the world around it. The engine gives
// the ObjectManager one of these (see HostObjectEnvironment); tests give a
// small fake.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/types.h"
#include "engine/objects/platform_names.h"

namespace engine::objects {

class ObjectEnvironment {
public:
    virtual ~ObjectEnvironment() = default;

    // Appends the solid boxes of the node at whole-number position (x, y, z),
    // relative to the node's centre. Returns false where the map is not
    // loaded; moving objects treat such a node as solid.
    virtual bool node_collision_boxes(int x, int y, int z, std::vector<Box>& out) const = 0;
    // Appends the solid boxes, in world coordinates, of every node from
    // (x0, y0, z0) to (x1, y1, z1); a node where the map is not loaded counts
    // as a full cube. The default asks node_collision_boxes node by node; an
    // environment with faster access to its map reads it directly.
    virtual void collect_collision_boxes(int x0, int y0, int z0, int x1, int y1, int z1,
                                         std::vector<Box>& out) const;
    // Changes whenever node or item definitions change (sleeping objects
    // then look at their surroundings again).
    virtual std::uint64_t definitions_generation() const { return 0; }
    // Nodes from (x0, y0, z0) to (x1, y1, z1) are still looked at, though
    // not read: objects resting there keep their part of the map loaded, as
    // they would by reading it every step.
    virtual void keep_in_use(int x0, int y0, int z0, int x1, int y1, int z1) {
        (void)x0; (void)y0; (void)z0; (void)x1; (void)y1; (void)z1;
    }
    // The registered kind, or null when no kind has that name.
    virtual const EntityDef* entity_def(const std::string& kind) const = 0;
    // Item definitions for players' inventories; may be null.
    virtual const ItemDefs* item_defs() const = 0;
    virtual void log(LogLevel level, const std::string& line) = 0;
};

}  // namespace engine::objects
