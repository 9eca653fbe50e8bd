#include "engine/map/liquids.h"

#include <algorithm>
#include <chrono>

#include "engine/map/map.h"

namespace engine {

namespace {
constexpr int kSides[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
}

void LiquidFlow::rebuild() {
    ItemRegistry& ids = map_.ids();
    generation_ = ids.generation();
    liquids_.clear();
    liquid_index_.assign(ids.id_count(), -1);
    is_source_.assign(ids.id_count(), 0);
    floodable_.assign(ids.id_count(), 0);
    floodable_[CONTENT_AIR] = 1;
    for (const tolvane::ItemDef* def : ids.all_items()) {
        if (!def || def->type != tolvane::ItemType::node) continue;
        const std::string& name = def->name;
        const auto id = ids.find_id(name);
        if (def->liquidtype == tolvane::LiquidType::none) {
            if (id && *id < floodable_.size() && def->buildable_to && !def->walkable) floodable_[*id] = 1;
            continue;
        }
        if (def->liquidtype != tolvane::LiquidType::source) continue;
        // One liquid per source: its flowing node is named by the source.
        Liquid l;
        l.source = ids.id_of(name);
        const std::string flowing = ids.resolve_alias(def->liquid_alternative_flowing);
        const tolvane::ItemDef* fdef = ids.find_item(flowing);
        // A source without a flowing form stays where it is placed; spreading
        // it as sources would flood the world with new ones.
        if (!fdef || fdef->liquidtype != tolvane::LiquidType::flowing) continue;
        l.flowing = ids.id_of(fdef->name);
        l.range = std::clamp(def->liquid_range, 0, 8);
        l.renewable = def->liquid_renewable;
        l.viscosity = std::clamp(def->liquid_viscosity, 0, 20);
        const int index = static_cast<int>(liquids_.size());
        liquids_.push_back(l);
        const std::size_t need = std::max<std::size_t>(l.source, l.flowing) + 1;
        if (liquid_index_.size() < need) {
            liquid_index_.resize(need, -1);
            is_source_.resize(need, 0);
            floodable_.resize(need, 0);
        }
        liquid_index_[l.source] = index;
        is_source_[l.source] = 1;
        if (l.flowing != l.source) liquid_index_[l.flowing] = index;
    }
    generation_ = ids.generation();   // id_of may have handed out ids
}

int LiquidFlow::liquid_of(content_t c, bool* source) {
    if (generation_ != map_.ids().generation()) rebuild();
    if (c >= liquid_index_.size()) return -1;
    if (source) *source = is_source_[c] != 0;
    return liquid_index_[c];
}

bool LiquidFlow::floodable(content_t c) {
    if (generation_ != map_.ids().generation()) rebuild();
    return c < floodable_.size() && floodable_[c];
}

void LiquidFlow::wake_box(NodePos minp, NodePos maxp, double now, bool inside) {
    if (generation_ != map_.ids().generation()) rebuild();
    auto is_liquid = [&](content_t c) { return c < liquid_index_.size() && liquid_index_[c] >= 0; };
    // What is not loaded is no room: the liquid is woken when it loads.
    auto room_in = [&](content_t c) { return c != CONTENT_IGNORE && c < floodable_.size() && floodable_[c]; };
    // Whether the liquid at local l of a block can flow below or beside:
    // neighbours inside the block are read from it, others from the map
    // (only loaded blocks; nothing here loads or generates).
    auto can_flow = [&](const MapBlock& block, NodePos first, NodePos l) {
        const auto& nodes = block.nodes();
        auto at = [&](int dx, int dy, int dz) -> content_t {
            const int x = l.x + dx, y = l.y + dy, z = l.z + dz;
            if (x >= 0 && x < kBlockSize && y >= 0 && z >= 0 && z < kBlockSize)
                return nodes[(z * kBlockSize + y) * kBlockSize + x].content;
            const NodePos q{first.x + x, first.y + y, first.z + z};
            const MapBlock* b = map_.get_block(block_containing(q));
            return b ? b->get(node_index(q)).content : CONTENT_IGNORE;
        };
        return room_in(at(0, -1, 0)) || room_in(at(1, 0, 0)) || room_in(at(-1, 0, 0)) || room_in(at(0, 0, 1)) ||
               room_in(at(0, 0, -1));
    };
    // Every liquid in a block with room to flow (a block of one node that
    // is no liquid is passed over at once).
    auto wake_block = [&](BlockPos bp) {
        const MapBlock* block = map_.get_block(bp);
        if (!block) return;
        bool outer_only = false;   // a block all of one liquid: only its outer nodes can have room
        if (const auto uniform = block->uniform_content()) {
            if (!is_liquid(*uniform)) return;
            outer_only = true;
        }
        const auto& nodes = block->nodes();
        const NodePos first = first_node(bp);
        content_t last_content = CONTENT_IGNORE;
        bool last_liquid = false;
        for (int i = 0; i < NODES_PER_BLOCK; ++i) {
            if (nodes[i].content != last_content) {
                last_content = nodes[i].content;
                last_liquid = is_liquid(last_content);
            }
            if (!last_liquid) continue;
            const NodePos l = index_to_local(i);
            if (outer_only && l.x != 0 && l.x != kBlockSize - 1 && l.y != 0 && l.z != 0 && l.z != kBlockSize - 1)
                continue;
            if (can_flow(*block, first, l)) push({first.x + l.x, first.y + l.y, first.z + l.z}, now);
        }
    };
    // The liquids of the layer of block `bp` that faces the block one step
    // along `axis` (0: x, 1: y, 2: z) in direction `dir` (+1 or -1), queued
    // where the node facing them there is room. Nothing else about them has
    // changed, so that one neighbour is all there is to look at.
    auto wake_facing = [&](BlockPos bp, int axis, int dir) {
        const MapBlock* block = map_.get_block(bp);
        if (!block) return;
        if (const auto uniform = block->uniform_content(); uniform && !is_liquid(*uniform)) return;
        BlockPos np = bp;
        (axis == 0 ? np.x : axis == 1 ? np.y : np.z) += dir;
        const MapBlock* other = map_.get_block(np);
        if (!other) return;
        if (const auto uniform = other->uniform_content(); uniform && !room_in(*uniform)) return;
        const int layer = dir > 0 ? kBlockSize - 1 : 0, facing = dir > 0 ? 0 : kBlockSize - 1;
        const auto& nodes = block->nodes();
        const auto& beyond = other->nodes();
        const NodePos first = first_node(bp);
        auto index = [&](int along, int a, int b) {
            const int x = axis == 0 ? along : a, y = axis == 1 ? along : (axis == 0 ? a : b);
            const int z = axis == 2 ? along : b;
            return (z * kBlockSize + y) * kBlockSize + x;
        };
        for (int a = 0; a < kBlockSize; ++a)
            for (int b = 0; b < kBlockSize; ++b) {
                const int i = index(layer, a, b);
                if (!is_liquid(nodes[i].content) || !room_in(beyond[index(facing, a, b)].content)) continue;
                const NodePos l = index_to_local(i);
                push({first.x + l.x, first.y + l.y, first.z + l.z}, now);
            }
    };
    const BlockPos lo = block_containing(minp), hi = block_containing(maxp);
    if (inside) {
        for (int bz = lo.z; bz <= hi.z; ++bz)
            for (int by = lo.y; by <= hi.y; ++by)
                for (int bx = lo.x; bx <= hi.x; ++bx) wake_block({bx, by, bz});
    } else {
        // Only its faces (the sides and the bottom) can meet room outside.
        for (int bz = lo.z; bz <= hi.z; ++bz)
            for (int bx = lo.x; bx <= hi.x; ++bx) wake_facing({bx, lo.y, bz}, 1, -1);
        for (int by = lo.y; by <= hi.y; ++by) {
            for (int bx = lo.x; bx <= hi.x; ++bx) wake_facing({bx, by, lo.z}, 2, -1), wake_facing({bx, by, hi.z}, 2, 1);
            for (int bz = lo.z; bz <= hi.z; ++bz) wake_facing({lo.x, by, bz}, 0, -1), wake_facing({hi.x, by, bz}, 0, 1);
        }
    }
    // Liquid just outside that the box now gives room: above it and beside it.
    for (int bz = lo.z; bz <= hi.z; ++bz)
        for (int bx = lo.x; bx <= hi.x; ++bx) wake_facing({bx, hi.y + 1, bz}, 1, -1);
    for (int by = lo.y; by <= hi.y; ++by) {
        for (int bx = lo.x; bx <= hi.x; ++bx)
            wake_facing({bx, by, lo.z - 1}, 2, 1), wake_facing({bx, by, hi.z + 1}, 2, -1);
        for (int bz = lo.z; bz <= hi.z; ++bz)
            wake_facing({lo.x - 1, by, bz}, 0, 1), wake_facing({hi.x + 1, by, bz}, 0, -1);
    }
}

void LiquidFlow::wake(const std::vector<NodePos>& nodes, double now) {
    for (const NodePos& p : nodes) push(p, now);
}

void LiquidFlow::push(NodePos p, double when) {
    if (!queued_.insert(p).second) return;
    queue_.push(Due{when, order_++, p});
}

void LiquidFlow::push_around(NodePos p, double when) {
    push({p.x, p.y - 1, p.z}, when);
    for (const auto& s : kSides) push({p.x + s[0], p.y, p.z + s[1]}, when);
    push({p.x, p.y + 1, p.z}, when);
}

void LiquidFlow::node_changed(NodePos p, double now) {
    // Only a change with liquid in or around it matters.
    int delay_steps = -1;
    auto look = [&](NodePos q) {
        MapBlock* b = map_.get_block(block_containing(q));
        if (!b) return;
        const int l = liquid_of(b->content(node_index(q)));
        if (l >= 0) delay_steps = std::max(delay_steps, 1 + liquids_[l].viscosity);
    };
    look(p);
    look({p.x, p.y + 1, p.z});
    look({p.x, p.y - 1, p.z});
    for (const auto& s : kSides) look({p.x + s[0], p.y, p.z + s[1]});
    if (delay_steps < 0) return;
    const double when = now + interval_ * delay_steps;
    push(p, when);
    push_around(p, when);
}

int LiquidFlow::step(double now, int budget, double seconds) {
    int done = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!queue_.empty() && done < budget && queue_.top().time <= now) {
        if ((done & 31) == 31 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds)
            break;
        const NodePos p = queue_.top().p;
        queue_.pop();
        queued_.erase(p);
        transform(p, now);
        ++done;
    }
    return done;
}

void LiquidFlow::transform(NodePos p, double now) {
    auto node_at = [&](NodePos q, MapNode& out) {
        MapBlock* b = map_.get_block(block_containing(q));
        if (!b || !q.in_range()) return false;
        out = b->get(node_index(q));
        return true;
    };
    MapNode here;
    if (!node_at(p, here)) return;
    bool here_source = false;
    int liquid = liquid_of(here.content, &here_source);
    if (here_source) {
        // A source stays; what it can flow into is looked at.
        push_around(p, now + interval_ * (1 + liquids_[liquid].viscosity));
        return;
    }
    if (liquid < 0 && !floodable(here.content)) return;

    MapNode above, below;
    const bool have_above = node_at({p.x, p.y + 1, p.z}, above);
    const bool have_below = node_at({p.x, p.y - 1, p.z}, below);
    MapNode side[4];
    bool have_side[4];
    for (int i = 0; i < 4; ++i) have_side[i] = node_at({p.x + kSides[i][0], p.y, p.z + kSides[i][1]}, side[i]);

    // Which liquid reaches here: its own, else from above, else the sides.
    if (liquid < 0 && have_above) liquid = liquid_of(above.content);
    for (int i = 0; i < 4 && liquid < 0; ++i)
        if (have_side[i]) liquid = liquid_of(side[i].content);
    if (liquid < 0) return;
    const Liquid& L = liquids_[liquid];

    // Whether a neighbour's liquid rests (spreads sideways) rather than falls.
    // (It falls while what is under it is open or falling liquid of its kind.)
    auto rests = [&](NodePos q) {
        MapNode under;
        if (!node_at({q.x, q.y - 1, q.z}, under)) return true;
        return !floodable(under.content) && under.content != L.flowing;
    };

    int sources = 0, level = -1;
    for (int i = 0; i < 4; ++i) {
        if (!have_side[i] || liquid_of(side[i].content) != liquid) continue;
        const NodePos q{p.x + kSides[i][0], p.y, p.z + kSides[i][1]};
        if (side[i].content == L.source) {
            ++sources;
            level = 7;   // beside a source: the highest level
        } else if (rests(q)) {
            level = std::max(level, (side[i].param2 & LIQUID_FALLING ? 7 : side[i].param2 & LIQUID_LEVEL_MASK) - 1);
        }
    }
    const bool solid_below = have_below && !floodable(below.content) && liquid_of(below.content) != liquid;
    const bool source_below = have_below && below.content == L.source;

    MapNode want = here;
    bool dry = false;
    if (L.renewable && sources >= 2 && (solid_below || source_below)) {
        want = MapNode{L.source, here.param1, 0};
    } else if (have_above && liquid_of(above.content) == liquid) {
        want = MapNode{L.flowing, here.param1, static_cast<std::uint8_t>(7 | LIQUID_FALLING)};
    } else if (level >= 8 - L.range && level >= 0) {
        want = MapNode{L.flowing, here.param1, static_cast<std::uint8_t>(level)};
    } else {
        dry = true;
    }
    if (dry) {
        if (liquid_of(here.content) != liquid) return;   // nothing came
        want = MapNode{CONTENT_AIR, here.param1, 0};
    }
    if (want.content == here.content && want.param2 == here.param2) return;
    map_.set_node(p, want);
    push_around(p, now + interval_ * (1 + L.viscosity));
}

}  // namespace engine
