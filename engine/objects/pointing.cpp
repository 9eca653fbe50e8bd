/*
 * Casts a ray through the grid of unit cells and returns the nearest selection box hit in the
 * first cell that has one. point_node scales the direction to unit length, so ray parameters are
 * distances in nodes, then steps from cell to cell, asking the host for each node. That node's
 * boxes are shifted to world coordinates and tried by hit_box, whose entry axis gives the face.
 */
#include "engine/objects/pointing.h"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/objects/node_collision.h"
#include "platform/host.h"

namespace engine::objects {

namespace {

struct BoxHit {
    double t;
    int axis;   // the axis of the face entered; -1 when the ray starts inside
};

// Slab test of the ray o + t d against an axis-aligned box, for t in [0, tmax].
std::optional<BoxHit> hit_box(const double o[3], const double d[3], const Box& b, double tmax) {
    // Starting at 0 drops crossings behind the origin: from x = 0 towards +x, a box from -0.5 to
    // 0.5 gives t0 = -0.5, so lo stays 0 and axis -1.
    double lo = 0, hi = tmax;
    int axis = -1;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to this pair of faces is between them for its whole length or misses;
        // dividing by d here could give NaN.
        if (std::abs(d[i]) < 1e-12) {
            if (o[i] < b[i] || o[i] > b[i + 3]) return std::nullopt;
            continue;
        }
        double t0 = (b[i] - o[i]) / d[i], t1 = (b[i + 3] - o[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > lo) {
            lo = t0;
            axis = i;
        }
        hi = std::min(hi, t1);
        if (lo > hi) return std::nullopt;
    }
    return BoxHit{lo, axis};
}

}  // namespace

std::optional<NodeHit> point_node(const tolvane::Host& host, tolvane::Pos from, tolvane::Pos dir, double range) {
    const double len = dir.length();
    // Written as negations so that NaN is refused too.
    if (!(len > 0) || !(range > 0)) return std::nullopt;
    const double o[3] = {from.x, from.y, from.z};
    const double d[3] = {dir.x / len, dir.y / len, dir.z / len};
    // Cell i spans i - 0.5 to i + 0.5; walk them in the order the ray enters them.
    int cell[3], step[3];
    double next[3], delta[3];
    for (int i = 0; i < 3; ++i) {
        // For o = 2.7 and d = 1 the cell is floor(3.2) = 3, the edge 3.5, next 0.8 and delta 1.
        cell[i] = static_cast<int>(std::floor(o[i] + 0.5));
        step[i] = d[i] > 0 ? 1 : -1;
        const double edge = cell[i] + 0.5 * step[i];
        delta[i] = d[i] != 0 ? std::abs(1 / d[i]) : std::numeric_limits<double>::infinity();
        next[i] = d[i] != 0 ? (edge - o[i]) / d[i] : std::numeric_limits<double>::infinity();
    }
    std::vector<Box> boxes;
    double entered = 0;
    while (entered <= range) {
        const tolvane::NodePos at{cell[0], cell[1], cell[2]};
        const std::optional<tolvane::Node> node = host.get_node_or_nil(at);
        if (!node || node->name == "ignore") return std::nullopt;
        boxes.clear();
        append_node_selection_boxes(host.item_defs().find_item(node->name), *node, boxes);
        std::optional<BoxHit> best;
        for (Box b : boxes) {
            for (int i = 0; i < 3; ++i) {
                b[i] += cell[i];
                b[i + 3] += cell[i];
            }
            const std::optional<BoxHit> h = hit_box(o, d, b, range);
            if (h && (!best || h->t < best->t)) best = h;
        }
        if (best) {
            NodeHit hit;
            hit.under = at;
            hit.above = at;
            // The entered face looks against the step: a ray going down has step -1, so above is
            // one node higher.
            if (best->axis == 0) hit.above.x -= step[0];
            if (best->axis == 1) hit.above.y -= step[1];
            if (best->axis == 2) hit.above.z -= step[2];
            hit.distance = best->t;
            hit.point = tolvane::Pos{o[0] + d[0] * best->t, o[1] + d[1] * best->t, o[2] + d[2] * best->t};
            return hit;
        }
        const int i = next[0] <= next[1] && next[0] <= next[2] ? 0 : next[1] <= next[2] ? 1 : 2;
        entered = next[i];
        next[i] += delta[i];
        cell[i] += step[i];
    }
    return std::nullopt;
}

}  // namespace engine::objects
