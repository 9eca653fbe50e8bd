#pragma once
// Flowing liquids. A liquid is a source node and a flowing node naming each
// other (liquid_alternative_source / _flowing). Flowing nodes keep their
// level in param2: the low three bits 0..7 (7 beside a source), bit 3 set
// while the liquid falls. Liquid spreads one level less per node sideways,
// no farther than liquid_range nodes from a source, and falls without loss;
// a renewable liquid makes a new source where two sources meet beside a node
// over solid ground (or over a source). What drains from a flowing node
// dries up node by node.
//
// Changes are queued: a node whose surroundings changed is looked at again
// after (1 + liquid_viscosity) update intervals, and each server step works
// through at most a budget of due nodes, so a flood spreads over several
// steps instead of stalling one. Only loaded blocks take part.

#include <cstdint>
#include <queue>
#include <unordered_set>
#include <vector>

#include "engine/map/map_block.h"

namespace engine {

class Map;

constexpr std::uint8_t LIQUID_LEVEL_MASK = 0x07;
constexpr std::uint8_t LIQUID_FALLING = 0x08;

class LiquidFlow {
public:
    explicit LiquidFlow(Map& map) : map_(map) {}

    // Seconds per viscosity step (setting "liquid_update").
    void set_interval(double seconds) { interval_ = seconds > 0 ? seconds : 0.25; }
    // After the node at p changed: p and its neighbours are looked at again
    // when liquid is among them.
    void node_changed(NodePos p, double now);
    // Works through the due nodes, at most `budget` of them and for at most
    // `seconds` of wall time; answers how many.
    int step(double now, int budget, double seconds = 1e9);
    std::size_t queued() const { return queue_.size(); }
    // After a box of loaded blocks was filled all at once (a generated
    // chunk): queues every liquid in it, or just outside it, that has room to
    // flow into now, so water beside a cave's mouth runs in at once and the
    // still water of a sea stays off the queue.
    // `inside` false: only the liquid on the box's faces and around it (the
    // rest of it is known to have no room, see wake).
    void wake_box(NodePos minp, NodePos maxp, double now, bool inside = true);
    // Queues liquid nodes known to have room to flow.
    void wake(const std::vector<NodePos>& nodes, double now);

private:
    struct Liquid {
        content_t source = CONTENT_AIR, flowing = CONTENT_AIR;
        int range = 8;
        bool renewable = true;
        int viscosity = 0;
    };
    struct Due {
        double time;
        std::uint64_t order;
        NodePos p;
        bool operator>(const Due& o) const { return time != o.time ? time > o.time : order > o.order; }
    };
    struct PosHash {
        std::size_t operator()(const NodePos& p) const {
            return (static_cast<std::size_t>(p.x) * 73856093u) ^ (static_cast<std::size_t>(p.y) * 19349663u) ^
                   (static_cast<std::size_t>(p.z) * 83492791u);
        }
    };

    void rebuild();
    // The liquid a content is part of, or -1; `source` tells which part.
    int liquid_of(content_t c, bool* source = nullptr);
    bool floodable(content_t c);
    void push(NodePos p, double when);
    void push_around(NodePos p, double when);
    void transform(NodePos p, double now);

    Map& map_;
    double interval_ = 0.25;
    std::uint64_t generation_ = ~0ull;
    std::vector<Liquid> liquids_;
    std::vector<int> liquid_index_;      // per content id: index into liquids_, or -1
    std::vector<std::uint8_t> is_source_, floodable_;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue_;
    std::unordered_set<NodePos, PosHash> queued_;
    std::uint64_t order_ = 0;
};

}  // namespace engine
