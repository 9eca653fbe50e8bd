#include "engine/map/lighting.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/map/map.h"

namespace engine {

void LightTable::rebuild() {
    generation_ = ids_.generation();
    props_.assign(ids_.id_count(), LightProps{});
    for (content_t c = 0; c < props_.size(); ++c) {
        LightProps& p = props_[c];
        if (c == CONTENT_AIR) {
            p.carries = p.sun = true;
            continue;
        }
        const tolvane::ItemDef* def = ids_.node_def(c);
        if (!def) continue;
        p.sun = def->sunlight_propagates;
        p.carries = p.sun || def->paramtype == tolvane::ParamType::light;
        p.source = static_cast<std::uint8_t>(std::clamp(def->light_source, 0, LIGHT_MAX));
    }
}

namespace lighting {

namespace {

constexpr int kDirs[6][3] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
constexpr int kDown = 1;

// Node access over loaded blocks. The 3x3x3 blocks around the block of the
// change are looked up once each and then indexed directly (a light of 14
// reaches no further); anything beyond (sunlight taken away down a deep
// shaft, a box of several blocks) asks the map, remembering two blocks. Light is written without a
// revision per node: each block touched gets one new revision at the end.
class Access {
public:
    Access(Map& map, NodePos centre) : map_(map), centre_(block_containing(centre)) {}
    ~Access() {
        for (MapBlock* b : touched_) b->bump_revision();
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    MapBlock* block(NodePos p) {
        const BlockPos bp = block_containing(p);
        const unsigned dx = static_cast<unsigned>(bp.x - centre_.x + 1),
                       dy = static_cast<unsigned>(bp.y - centre_.y + 1),
                       dz = static_cast<unsigned>(bp.z - centre_.z + 1);
        if (dx < 3 && dy < 3 && dz < 3) {
            const unsigned k = (dz * 3 + dy) * 3 + dx;
            if (!looked_[k]) {
                // Blocks lie wholly inside or outside the node range.
                box_[k] = p.in_range() ? map_.get_block(bp) : nullptr;
                looked_[k] = true;
            }
            return box_[k];
        }
        // Beyond the box the last two blocks found are remembered: walks
        // down a column or along a border alternate between them.
        if (have_[0] && bp == pos_[0]) return far_[0];
        if (have_[1] && bp == pos_[1]) {
            std::swap(pos_[0], pos_[1]);
            std::swap(far_[0], far_[1]);
            return far_[0];
        }
        if (!p.in_range()) return nullptr;
        pos_[1] = pos_[0];
        far_[1] = far_[0];
        have_[1] = have_[0];
        pos_[0] = bp;
        far_[0] = map_.get_block(bp);
        have_[0] = true;
        return far_[0];
    }
    bool get(NodePos p, MapNode& out) {
        MapBlock* b = block(p);
        if (!b) return false;
        out = b->get(node_index(p));
        return true;
    }
    // Writes the light of node i of b (read as n).
    void write(MapBlock* b, int i, MapNode n, LightBank bank, int light) {
        const std::uint8_t p1 = with_light(n.param1, bank, light);
        if (p1 == n.param1) return;
        b->set_param1_unrevised(i, p1);
        if (last_touched_ == b) return;
        last_touched_ = b;
        if (std::find(touched_.begin(), touched_.end(), b) == touched_.end()) touched_.push_back(b);
    }
    void set_light(NodePos p, LightBank bank, int light) {
        MapBlock* b = block(p);
        if (!b) return;
        const int i = node_index(p);
        write(b, i, b->get(i), bank, light);
    }
    LightTable& props() { return map_.light_table(); }

private:
    Map& map_;
    BlockPos centre_;
    MapBlock* box_[27]{};
    bool looked_[27]{};
    BlockPos pos_[2]{};
    MapBlock* far_[2]{};
    bool have_[2]{};
    std::vector<MapBlock*> touched_;
    MapBlock* last_touched_ = nullptr;
};

struct Lit {
    NodePos p;
    int light;
};

// A first-in first-out queue over a vector that is read from the front and
// only cleared when done, so its memory is reused from one update to the next.
struct Queue {
    std::vector<Lit> items;
    std::size_t head = 0;
    bool empty() const { return head == items.size(); }
    Lit pop() { return items[head++]; }
    void push_back(Lit l) { items.push_back(l); }
    void clear() {
        items.clear();
        head = 0;
    }
};

// The queues node_changed reuses (one set per thread: the map may be lit
// apart from the server thread).
struct Queues {
    Queue dark, relight;
};
Queues& reused_queues() {
    thread_local Queues q;
    // A rare huge update (sunlight into a great cave) gives its memory back.
    constexpr std::size_t kKeep = 1 << 16;
    for (Queue* queue : {&q.dark, &q.relight}) {
        if (queue->items.capacity() > kKeep) std::vector<Lit>().swap(queue->items);
        queue->clear();
    }
    return q;
}

// The neighbour of q (in block qb at index qi) in direction d: inside the
// same block by index, across a border through the access.
struct Neighbour {
    MapBlock* block;
    int index;
};
inline Neighbour neighbour(Access& a, NodePos q, MapBlock* qb, int qi, int d, NodePos& n) {
    constexpr int kStride[6] = {kBlockSize, -kBlockSize, 1, -1, kBlockSize * kBlockSize, -kBlockSize * kBlockSize};
    n = {q.x + kDirs[d][0], q.y + kDirs[d][1], q.z + kDirs[d][2]};
    const int c = d < 2 ? q.y : d < 4 ? q.x : q.z;
    const int local = c & (kBlockSize - 1);
    const bool crosses = (d & 1) ? local == 0 : local == kBlockSize - 1;
    if (!crosses && qb) return {qb, qi + kStride[d]};
    MapBlock* b = a.block(n);
    return {b, b ? node_index(n) : 0};
}

// Spreads light outward from the queued nodes, raising what is darker.
void spread(Access& a, LightBank bank, Queue& queue) {
    const LightTable::View props = a.props().view();
    while (!queue.empty()) {
        const Lit q = queue.pop();
        // A light of 1 gives its neighbours nothing.
        if (q.light <= 1) continue;
        MapBlock* qb = a.block(q.p);
        const int qi = qb ? node_index(q.p) : 0;
        for (int d = 0; d < 6; ++d) {
            NodePos n;
            const Neighbour nb = neighbour(a, q.p, qb, qi, d, n);
            if (!nb.block) continue;
            const MapNode node = nb.block->get(nb.index);
            const LightProps& lp = props(node.content);
            if (!lp.carries) continue;
            const int cand = (bank == LightBank::day && q.light == LIGHT_SUN && d == kDown && lp.sun)
                                 ? LIGHT_SUN
                                 : q.light - 1;
            if (cand <= light_of(node.param1, bank)) continue;
            a.write(nb.block, nb.index, node, bank, cand);
            if (cand > 1) queue.push_back({n, cand});
        }
    }
}

// Takes away the light that came from the queued nodes (already darkened,
// with the light they had); nodes lit from elsewhere are queued to spread
// back in.
void unspread(Access& a, LightBank bank, Queue& dark, Queue& relight) {
    const LightTable::View props = a.props().view();
    while (!dark.empty()) {
        const Lit q = dark.pop();
        MapBlock* qb = a.block(q.p);
        const int qi = qb ? node_index(q.p) : 0;
        for (int d = 0; d < 6; ++d) {
            NodePos n;
            const Neighbour nb = neighbour(a, q.p, qb, qi, d, n);
            if (!nb.block) continue;
            const MapNode node = nb.block->get(nb.index);
            const LightProps& lp = props(node.content);
            const int l = lp.carries ? light_of(node.param1, bank) : 0;
            if (lp.source > 0) relight.push_back({n, lp.source});
            if (l == 0) continue;
            const bool fed = l < q.light || (bank == LightBank::day && d == kDown && q.light == LIGHT_SUN &&
                                             l == LIGHT_SUN);
            if (fed) {
                a.write(nb.block, nb.index, node, bank, lp.source);
                dark.push_back({n, l});
            } else {
                relight.push_back({n, l});
            }
        }
    }
}

}  // namespace

void node_changed(Map& map, NodePos p, MapNode before, MapNode after) {
    Access a(map, p);
    LightTable& props = a.props();
    const LightProps was = props(before.content), now = props(after.content);
    if (was.carries == now.carries && was.sun == now.sun && was.source == now.source) {
        // The same light as before; a node that carries light keeps it.
        if (now.carries && after.param1 != before.param1) {
            a.set_light(p, LightBank::day, light_of(before.param1, LightBank::day));
            a.set_light(p, LightBank::night, light_of(before.param1, LightBank::night));
        }
        return;
    }
    Queues& qs = reused_queues();
    Queue &dark = qs.dark, &relight = qs.relight;
    for (const LightBank bank : {LightBank::day, LightBank::night}) {
        dark.clear();
        relight.clear();
        // Only the source changed, in a node that carries light both before
        // and after: light never falls where a source grows, so spreading
        // from the node is enough; and a source that shrank where brighter
        // light shines in from elsewhere (a flame in sunlight) lit nothing.
        if (was.carries && now.carries && was.sun == now.sun) {
            const int held = light_of(before.param1, bank);
            if (held >= was.source && (now.source > was.source || held > was.source)) {
                const int light = std::max<int>(held, now.source);
                a.set_light(p, bank, light);
                if (light > held) {
                    relight.push_back({p, light});
                    spread(a, bank, relight);
                }
                continue;
            }
        }
        const int old = was.carries ? light_of(before.param1, bank) : was.source;
        if (now.carries) a.set_light(p, bank, 0);
        if (old > 0) dark.push_back({p, old});
        unspread(a, bank, dark, relight);
        // What shines into the changed node again, and what it gives itself.
        if (now.source > 0) {
            if (now.carries) a.set_light(p, bank, now.source);
            relight.push_back({p, now.source});
        }
        if (now.carries) {
            for (int d = 0; d < 6; ++d) {
                const NodePos n{p.x + kDirs[d][0], p.y + kDirs[d][1], p.z + kDirs[d][2]};
                MapNode node;
                if (!a.get(n, node) || !props(node.content).carries) continue;
                const int l = light_of(node.param1, bank);
                if (l > 0) relight.push_back({n, l});
            }
            if (bank == LightBank::day && now.sun) {
                MapNode above;
                const NodePos up{p.x, p.y + 1, p.z};
                const bool open = !a.get(up, above) ? false : light_of(above.param1, bank) == LIGHT_SUN &&
                                                                  props(above.content).sun;
                if (open) {
                    a.set_light(p, bank, LIGHT_SUN);
                    relight.push_back({p, LIGHT_SUN});
                }
            }
        }
        spread(a, bank, relight);
    }
}

void light_box(Map& map, NodePos minp, NodePos maxp, const std::vector<std::uint8_t>& sky_above) {
    Access a(map, {(minp.x + maxp.x) / 2, (minp.y + maxp.y) / 2, (minp.z + maxp.z) / 2});
    LightTable& props = a.props();
    const int width = maxp.x - minp.x + 1;
    Queue day, night;
    // Top down per column: sunlight while nothing stops it, sources, dark.
    for (int z = minp.z; z <= maxp.z; ++z)
        for (int x = minp.x; x <= maxp.x; ++x) {
            // The loaded node above decides; where there is none, the
            // generator's guess (open sky when it has none).
            bool sun;
            MapNode above;
            if (a.get({x, maxp.y + 1, z}, above))
                sun = light_of(above.param1, LightBank::day) == LIGHT_SUN && props(above.content).sun;
            else
                sun = sky_above.empty() || sky_above[static_cast<std::size_t>(z - minp.z) * width + (x - minp.x)] != 0;
            for (int y = maxp.y; y >= minp.y; --y) {
                const NodePos p{x, y, z};
                MapBlock* b = a.block(p);
                if (!b) {
                    sun = false;
                    continue;
                }
                const int i = node_index(p);
                MapNode n = b->get(i);
                const LightProps& lp = props(n.content);
                if (!lp.sun) sun = false;
                if (lp.carries) {
                    const int d = std::max<int>(sun ? LIGHT_SUN : 0, lp.source);
                    const std::uint8_t p1 = with_light(with_light(n.param1, LightBank::day, d), LightBank::night, lp.source);
                    if (p1 != n.param1) {
                        n.param1 = p1;
                        b->set(i, n);
                    }
                }
                if (lp.source > 0) {
                    day.push_back({p, std::max<int>(sun ? LIGHT_SUN : 0, lp.source)});
                    night.push_back({p, lp.source});
                }
            }
        }
    // Spread from the sunlit nodes that border darker ones, and from the
    // loaded nodes around the box.
    for (int z = minp.z - 1; z <= maxp.z + 1; ++z)
        for (int y = minp.y - 1; y <= maxp.y + 1; ++y)
            for (int x = minp.x - 1; x <= maxp.x + 1; ++x) {
                const bool outside = x < minp.x || x > maxp.x || y < minp.y || y > maxp.y || z < minp.z || z > maxp.z;
                const NodePos p{x, y, z};
                MapNode n;
                if (!a.get(p, n)) continue;
                const LightProps& lp = props(n.content);
                if (!lp.carries) continue;
                const int dl = light_of(n.param1, LightBank::day), nl = light_of(n.param1, LightBank::night);
                if (outside) {
                    if (dl > 1) day.push_back({p, dl});
                    if (nl > 1) night.push_back({p, nl});
                    continue;
                }
                if (dl != LIGHT_SUN) continue;
                bool darker = false;
                for (int d = 0; d < 6 && !darker; ++d) {
                    MapNode m;
                    if (!a.get({x + kDirs[d][0], y + kDirs[d][1], z + kDirs[d][2]}, m)) continue;
                    const LightProps& mp = props(m.content);
                    darker = mp.carries && light_of(m.param1, LightBank::day) < LIGHT_SUN - 1;
                }
                if (darker) day.push_back({p, dl});
            }
    // Sunlight below the box that the box now shades.
    Queue dark, relight;
    for (int z = minp.z; z <= maxp.z; ++z)
        for (int x = minp.x; x <= maxp.x; ++x) {
            MapNode bottom, below;
            const NodePos under{x, minp.y - 1, z};
            if (!a.get(under, below) || !a.get({x, minp.y, z}, bottom)) continue;
            if (light_of(below.param1, LightBank::day) != LIGHT_SUN) continue;
            if (light_of(bottom.param1, LightBank::day) == LIGHT_SUN && props(bottom.content).sun) continue;
            a.set_light(under, LightBank::day, props(below.content).source);
            dark.push_back({under, LIGHT_SUN});
        }
    unspread(a, LightBank::day, dark, relight);
    for (const Lit& l : relight.items) day.push_back(l);
    spread(a, LightBank::day, day);
    spread(a, LightBank::night, night);
}

void light_volume(std::vector<MapNode>& nodes, int sx, int sy, int sz, const std::vector<std::uint8_t>& sky_top,
                  LightTable& props) {
    const std::size_t row = static_cast<std::size_t>(sx), layer = row * sy;
    struct Item {
        std::uint32_t index;
        std::uint8_t light;
    };
    std::vector<Item> day, night;
    for (int z = 0; z < sz; ++z)
        for (int x = 0; x < sx; ++x) {
            bool sun = sky_top.empty() || sky_top[static_cast<std::size_t>(z) * sx + x] != 0;
            for (int y = sy - 1; y >= 0; --y) {
                const std::size_t i = z * layer + y * row + x;
                MapNode& n = nodes[i];
                const LightProps& lp = props(n.content);
                if (!lp.sun) sun = false;
                if (!lp.carries) {
                    // A solid node that glows holds no light but gives its
                    // own to its neighbours, by day and by night.
                    if (lp.source > 0) {
                        day.push_back({static_cast<std::uint32_t>(i), lp.source});
                        night.push_back({static_cast<std::uint32_t>(i), lp.source});
                    }
                    continue;
                }
                const int d = std::max<int>(sun ? LIGHT_SUN : 0, lp.source);
                n.param1 = with_light(with_light(n.param1, LightBank::day, d), LightBank::night, lp.source);
                if (lp.source > 0) night.push_back({static_cast<std::uint32_t>(i), lp.source});
            }
        }
    // Sunlit nodes beside darker ones, and sources, spread.
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x) {
                const std::size_t i = z * layer + y * row + x;
                const MapNode& n = nodes[i];
                const int l = light_of(n.param1, LightBank::day);
                if (l < 2 || !props(n.content).carries) continue;
                // The light first: beside sunlit air most neighbours are as
                // bright, and that test needs no lookup of the node's kind.
                auto darker = [&](std::size_t j) {
                    return light_of(nodes[j].param1, LightBank::day) < l - 1 && props(nodes[j].content).carries;
                };
                if ((x > 0 && darker(i - 1)) || (x + 1 < sx && darker(i + 1)) || (y > 0 && darker(i - row)) ||
                    (y + 1 < sy && darker(i + row)) || (z > 0 && darker(i - layer)) || (z + 1 < sz && darker(i + layer)))
                    day.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(l)});
            }
    for (const LightBank bank : {LightBank::day, LightBank::night}) {
        std::vector<Item>& queue = bank == LightBank::day ? day : night;
        for (std::size_t k = 0; k < queue.size(); ++k) {
            const Item q = queue[k];
            const int x = static_cast<int>(q.index % row), y = static_cast<int>((q.index / row) % sy),
                      z = static_cast<int>(q.index / layer);
            auto visit = [&](std::size_t j, bool down) {
                MapNode& m = nodes[j];
                const LightProps& mp = props(m.content);
                if (!mp.carries) return;
                const int cand =
                    (bank == LightBank::day && q.light == LIGHT_SUN && down && mp.sun) ? LIGHT_SUN : q.light - 1;
                if (cand <= light_of(m.param1, bank)) return;
                m.param1 = with_light(m.param1, bank, cand);
                queue.push_back({static_cast<std::uint32_t>(j), static_cast<std::uint8_t>(cand)});
            };
            if (q.light <= 1) continue;
            if (x > 0) visit(q.index - 1, false);
            if (x + 1 < sx) visit(q.index + 1, false);
            if (y > 0) visit(q.index - row, true);
            if (y + 1 < sy) visit(q.index + row, false);
            if (z > 0) visit(q.index - layer, false);
            if (z + 1 < sz) visit(q.index + layer, false);
        }
    }
}

void settle_box(Map& map, NodePos minp, NodePos maxp) {
    Access a(map, {(minp.x + maxp.x) / 2, (minp.y + maxp.y) / 2, (minp.z + maxp.z) / 2});
    LightTable& props = a.props();
    Queue day, night, dark, relight;
    // Each face, from both sides: the brighter side spreads into the other.
    auto pair = [&](NodePos in, NodePos out) {
        MapNode ni, no;
        if (!a.get(out, no) || !a.get(in, ni)) return;
        const LightProps& pi = props(ni.content);
        const LightProps& po = props(no.content);
        for (const LightBank bank : {LightBank::day, LightBank::night}) {
            const int li = pi.carries ? light_of(ni.param1, bank) : 0;
            const int lo = po.carries ? light_of(no.param1, bank) : 0;
            auto& q = bank == LightBank::day ? day : night;
            if (li > lo + 1 && po.carries) q.push_back({in, li});
            if (lo > li + 1 && pi.carries) q.push_back({out, lo});
            // Sunlight straight down across the face.
            if (bank == LightBank::day && out.y > in.y && lo == LIGHT_SUN && po.sun && pi.sun && li < LIGHT_SUN)
                q.push_back({out, lo});
            if (bank == LightBank::day && out.y < in.y && li == LIGHT_SUN && pi.sun && po.sun && lo < LIGHT_SUN)
                q.push_back({in, li});
        }
    };
    // A face with nothing loaded beyond it is skipped whole.
    auto loaded_beyond = [&](NodePos a0, NodePos a1) {
        const BlockPos lo = block_containing(a0), hi = block_containing(a1);
        for (int bz = lo.z; bz <= hi.z; ++bz)
            for (int by = lo.y; by <= hi.y; ++by)
                for (int bx = lo.x; bx <= hi.x; ++bx)
                    if (map.get_block({bx, by, bz})) return true;
        return false;
    };
    if (loaded_beyond({minp.x, maxp.y + 1, minp.z}, {maxp.x, maxp.y + 1, maxp.z}))
        for (int z = minp.z; z <= maxp.z; ++z)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, maxp.y, z}, {x, maxp.y + 1, z});
    if (loaded_beyond({minp.x, minp.y - 1, minp.z}, {maxp.x, minp.y - 1, maxp.z}))
        for (int z = minp.z; z <= maxp.z; ++z)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, minp.y, z}, {x, minp.y - 1, z});
    if (loaded_beyond({minp.x, minp.y, minp.z - 1}, {maxp.x, maxp.y, minp.z - 1}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, y, minp.z}, {x, y, minp.z - 1});
    if (loaded_beyond({minp.x, minp.y, maxp.z + 1}, {maxp.x, maxp.y, maxp.z + 1}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, y, maxp.z}, {x, y, maxp.z + 1});
    if (loaded_beyond({minp.x - 1, minp.y, minp.z}, {minp.x - 1, maxp.y, maxp.z}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int z = minp.z; z <= maxp.z; ++z) pair({minp.x, y, z}, {minp.x - 1, y, z});
    if (loaded_beyond({maxp.x + 1, minp.y, minp.z}, {maxp.x + 1, maxp.y, maxp.z}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int z = minp.z; z <= maxp.z; ++z) pair({maxp.x, y, z}, {maxp.x + 1, y, z});
    // Sunlight below that the box now shades, and sunlight the box guessed
    // that the loaded node above does not give.
    const bool above_or_below = loaded_beyond({minp.x, maxp.y + 1, minp.z}, {maxp.x, maxp.y + 1, maxp.z}) ||
                                loaded_beyond({minp.x, minp.y - 1, minp.z}, {maxp.x, minp.y - 1, maxp.z});
    for (int z = minp.z; z <= maxp.z && above_or_below; ++z)
        for (int x = minp.x; x <= maxp.x; ++x) {
            MapNode bottom, below, top, above;
            const NodePos under{x, minp.y - 1, z};
            if (a.get(under, below) && a.get({x, minp.y, z}, bottom) &&
                light_of(below.param1, LightBank::day) == LIGHT_SUN &&
                !(light_of(bottom.param1, LightBank::day) == LIGHT_SUN && props(bottom.content).sun)) {
                a.set_light(under, LightBank::day, props(below.content).source);
                dark.push_back({under, LIGHT_SUN});
            }
            const NodePos high{x, maxp.y, z};
            if (a.get({x, maxp.y + 1, z}, above) && a.get(high, top) && props(top.content).carries &&
                light_of(top.param1, LightBank::day) == LIGHT_SUN &&
                !(light_of(above.param1, LightBank::day) == LIGHT_SUN && props(above.content).sun)) {
                a.set_light(high, LightBank::day, props(top.content).source);
                dark.push_back({high, LIGHT_SUN});
            }
        }
    unspread(a, LightBank::day, dark, relight);
    for (const Lit& l : relight.items) day.push_back(l);
    spread(a, LightBank::day, day);
    spread(a, LightBank::night, night);
}

}  // namespace lighting

}  // namespace engine
