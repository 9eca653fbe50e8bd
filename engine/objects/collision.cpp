/*
 * Sweeps an axis-aligned box through the map one axis at a time. move_box collects the solid boxes
 * of the whole swept region once, then cuts the move on y, x and z in turn, each later axis
 * starting from where the earlier ones left the box. swept_nodes and move_unobstructed give the
 * region or the free move alone, so the clamping in all three, and the rounding in gather and
 * swept_nodes, have to stay alike.
 */
#include "engine/objects/collision.h"

#include <algorithm>
#include <cmath>

namespace engine::objects {

namespace {

constexpr double kEps = 1e-6;

double& axis(Pos& p, int a) { return a == 0 ? p.x : (a == 1 ? p.y : p.z); }

// Nodes are centred on whole numbers, so node n holds n - 0.5 up to but not including n + 0.5:
// 2.49 gives 2, 2.5 gives 3.
int node_floor(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Collects the world-space boxes of every node touching [lo, hi]. One extra
// layer below catches boxes that rise above their own cell (fences, posts).
void gather(const ObjectEnvironment& env, const double lo[3], const double hi[3], std::vector<Box>& world) {
    world.clear();
    // The margin takes in nodes the box only touches: a low side at 0.5 would round to node 1,
    // while 0.5 - 1e-6 gives node 0, whose face it rests against.
    env.collect_collision_boxes(node_floor(lo[0] - kEps), node_floor(lo[1] - kEps) - 1, node_floor(lo[2] - kEps),
                                node_floor(hi[0] + kEps), node_floor(hi[1] + kEps), node_floor(hi[2] + kEps), world);
}

}  // namespace

NodeRange swept_nodes(Pos pos, Pos velocity, const Box& box, double dtime) {
    // The same box, sweep and range as move_box's gather.
    Pos delta = velocity * dtime;
    for (int a = 0; a < 3; ++a) axis(delta, a) = std::clamp(axis(delta, a), -kMaxStepDistance, kMaxStepDistance);
    const double lo[3] = {pos.x + box[0], pos.y + box[1], pos.z + box[2]};
    const double hi[3] = {pos.x + box[3], pos.y + box[4], pos.z + box[5]};
    double slo[3], shi[3];
    for (int a = 0; a < 3; ++a) {
        const double d = axis(delta, a);
        slo[a] = lo[a] + std::min(d, 0.0);
        shi[a] = hi[a] + std::max(d, 0.0);
    }
    return {{node_floor(slo[0] - kEps), node_floor(slo[1] - kEps) - 1, node_floor(slo[2] - kEps)},
            {node_floor(shi[0] + kEps), node_floor(shi[1] + kEps), node_floor(shi[2] + kEps)}};
}

MoveResult move_unobstructed(Pos pos, Pos velocity, double dtime) {
    MoveResult r{pos, velocity};
    Pos delta = velocity * dtime;
    for (int a = 0; a < 3; ++a) axis(delta, a) = std::clamp(axis(delta, a), -kMaxStepDistance, kMaxStepDistance);
    for (int a = 0; a < 3; ++a)
        if (const double d = axis(delta, a); d != 0) axis(r.pos, a) += d;
    return r;
}

void ObjectEnvironment::collect_collision_boxes(int x0, int y0, int z0, int x1, int y1, int z1,
                                                std::vector<Box>& out) const {
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            for (int z = z0; z <= z1; ++z) {
                const std::size_t first = out.size();
                if (!node_collision_boxes(x, y, z, out)) {
                    // Whatever a failed read appended is dropped, so such a node adds exactly one
                    // cube.
                    out.resize(first);
                    out.push_back({-0.5, -0.5, -0.5, 0.5, 0.5, 0.5});
                }
                for (std::size_t i = first; i < out.size(); ++i) {
                    Box& b = out[i];
                    b = {b[0] + x, b[1] + y, b[2] + z, b[3] + x, b[4] + y, b[5] + z};
                }
            }
}

MoveResult move_box(const ObjectEnvironment& env, Pos pos, Pos velocity, const Box& box, double dtime,
                    std::vector<Box>& scratch) {
    MoveResult r{pos, velocity};
    Pos delta = velocity * dtime;
    for (int a = 0; a < 3; ++a) axis(delta, a) = std::clamp(axis(delta, a), -kMaxStepDistance, kMaxStepDistance);

    double lo[3] = {pos.x + box[0], pos.y + box[1], pos.z + box[2]};
    double hi[3] = {pos.x + box[3], pos.y + box[4], pos.z + box[5]};
    double slo[3], shi[3];
    for (int a = 0; a < 3; ++a) {
        const double d = axis(delta, a);
        slo[a] = lo[a] + std::min(d, 0.0);
        shi[a] = hi[a] + std::max(d, 0.0);
    }
    gather(env, slo, shi, scratch);

    static constexpr int order[3] = {1, 0, 2};
    for (int a : order) {
        double d = axis(delta, a);
        if (d == 0) continue;
        const double wanted = d;
        for (const Box& nb : scratch) {
            bool overlaps = true;
            for (int b = 0; b < 3 && overlaps; ++b) {
                if (b == a) continue;
                // Merely touching sideways is no overlap: with its underside at 0.5 on a top at
                // 0.5, the object can still slide along x.
                overlaps = lo[b] < nb[b + 3] - kEps && hi[b] > nb[b] + kEps;
            }
            if (!overlaps) continue;
            // Only faces ahead cut the move, so a solid box already entered on this axis does not
            // hold the object. With hi 0.3, a face at 1.5 and d = 2, d becomes 1.2; the max with 0
            // keeps a tiny overlap from pushing it back.
            if (d > 0 && hi[a] <= nb[a] + kEps) d = std::min(d, std::max(0.0, nb[a] - hi[a]));
            else if (d < 0 && lo[a] >= nb[a + 3] - kEps) d = std::max(d, std::min(0.0, nb[a + 3] - lo[a]));
        }
        // An untouched d is still exactly the wanted one, so a move that just reaches a face is no
        // collision yet.
        if (d != wanted) {
            axis(r.velocity, a) = 0;
            r.collided[a] = true;
            if (a == 1 && wanted < 0) r.touching_ground = true;
        }
        axis(r.pos, a) += d;
        lo[a] += d;
        hi[a] += d;
    }
    return r;
}

}  // namespace engine::objects
