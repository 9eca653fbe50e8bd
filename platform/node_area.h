#pragma once
// A box of nodes read from the map in one call (MapService::read_area): for
// generators and rules that look at many nodes. Nodes where the map is not
// loaded read as the content id of "ignore".

#include <cstddef>
#include <vector>

#include "platform/types.h"

namespace tolvane {

struct NodeArea {
    NodePos min, max;              // corners, both inside the box
    std::vector<RawNode> nodes;    // x fastest, then y, then z

    bool contains(NodePos p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
    }
    std::size_t index(NodePos p) const {
        const std::size_t sx = static_cast<std::size_t>(max.x - min.x + 1);
        const std::size_t sy = static_cast<std::size_t>(max.y - min.y + 1);
        return (static_cast<std::size_t>(p.z - min.z) * sy + static_cast<std::size_t>(p.y - min.y)) * sx +
               static_cast<std::size_t>(p.x - min.x);
    }
    const RawNode& at(NodePos p) const { return nodes[index(p)]; }   // p inside the box
};

}  // namespace tolvane
