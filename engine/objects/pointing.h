#pragma once
// What a ray from a player's eye meets first: the node whose selection boxes
// (turned as the node stands) it enters, walking the cells along the ray.

#include <optional>

#include "platform/types.h"

namespace tolvane {
class Host;
}  // namespace tolvane

namespace engine::objects {

struct NodeHit {
    tolvane::NodePos under;   // the node whose box the ray entered
    tolvane::NodePos above;   // under + the normal of the box face it entered (under itself from inside) through
    tolvane::Pos point;       // where it entered
    double distance = 0;      // from the start, in nodes
};

// The first pointable node within `range` of `from` along `dir` (any nonzero
// length). Unloaded cells stop the ray with no hit.
std::optional<NodeHit> point_node(const tolvane::Host& host, tolvane::Pos from, tolvane::Pos dir, double range);

}  // namespace engine::objects
