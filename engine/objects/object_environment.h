#pragma once
// What the object system needs from the world around it. The engine gives
// the ObjectManager one of these (see HostObjectEnvironment); tests give a
// small fake.

#include <cstdint>
#include <optional>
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
    // The kind of node at (x, y, z), as a number that stays the same while
    // the definitions do (its content id); nothing where the map is not
    // loaded or the environment cannot tell. Read as any node read is
    // (loaded on demand). Coasting objects compare it every step.
    virtual std::optional<std::uint32_t> node_kind(int x, int y, int z) const {
        (void)x; (void)y; (void)z;
        return std::nullopt;
    }
    // True when no node from (x0, y0, z0) to (x1, y1, z1) has a collision
    // box (collect_collision_boxes would add none), told from whole blocks
    // of one content; it reads the same blocks collect_collision_boxes
    // would. False when that cannot be told so: the caller collects.
    virtual bool nodes_clear(int x0, int y0, int z0, int x1, int y1, int z1) const {
        (void)x0; (void)y0; (void)z0; (void)x1; (void)y1; (void)z1;
        return false;
    }
    // Where an environment found a coasting object's node last time, kept
    // by the caller with the object and given back: the environment checks
    // it before use (the caller never looks into it); zeroed, it knows nothing.
    struct NodeHint {
        const void* where = nullptr;
        std::uint64_t stamp = 0;
    };
    // A coasting object's read of one step in one call: whether the node at
    // (px, py, pz) is still of `kind` (as node_kind tells), and only then,
    // when `range` is given, `clear` as nodes_clear tells for it (range[0]
    // the low corner, range[1] the high one). `hint` may spare the lookup of
    // the node's block; it is updated for the next call.
    virtual bool still_of_kind(int px, int py, int pz, std::uint32_t kind, const int (*range)[3], bool& clear,
                               NodeHint& hint) const {
        (void)hint;
        const std::optional<std::uint32_t> now = node_kind(px, py, pz);
        if (!now || *now != kind) return false;
        clear = range && nodes_clear(range[0][0], range[0][1], range[0][2], range[1][0], range[1][1], range[1][2]);
        return true;
    }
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
