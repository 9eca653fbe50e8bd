// The map half of the Host: nodes, metadata, levels, searches and light.
#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "platform/timed_item_call.h"

namespace engine {

using tolvane::LogLevel;
using tolvane::Pos;

namespace {

// Levels of leveled nodes live in the low seven bits of param2; 64 is a full
// node. A stored level of 0 reads as the definition's `leveled` amount, so a
// freshly placed piece has the height of one piece.
constexpr int kLevelMask = 0x7F;
constexpr int kDefaultMaxLevel = 64;
// find_nodes_in_area refuses larger boxes rather than stall the step.
constexpr long long kMaxSearchVolume = 4096LL * 1000;

bool is_leveled(const tolvane::ItemDef* def) {
    return def && (def->leveled > 0 || def->paramtype2_value() == tolvane::ParamType2::leveled);
}

int max_level_of(const tolvane::ItemDef* def) {
    if (!is_leveled(def)) return 0;
    auto it = def->extra.find("leveled_max");
    if (it != def->extra.end() && it->second.is_number())
        return std::clamp(static_cast<int>(it->second.as_number()), 1, kLevelMask);
    return kDefaultMaxLevel;
}

}  // namespace

MapNode Engine::to_map_node(const tolvane::Node& n) {
    return MapNode{items_.id_of(items_.resolve_alias(n.name)), n.param1, n.param2};
}

tolvane::Node Engine::to_node(MapNode n) const { return tolvane::Node{items_.node_name(n.content), n.param1, n.param2}; }

const tolvane::ItemDef* Engine::def_at(NodePos p, MapNode* node_out) const {
    auto n = map_.get_node(p);
    if (!n) return nullptr;
    if (node_out) *node_out = *n;
    return items_.node_def(n->content);
}

tolvane::Node Engine::get_node(tolvane::NodePos node) const {
    auto n = map_.get_node(node);
    if (!n) return tolvane::Node{items_.node_name(CONTENT_IGNORE), 0, 0};
    return to_node(*n);
}

std::optional<tolvane::Node> Engine::get_node_or_nil(tolvane::NodePos node) const {
    auto n = map_.get_node(node);
    if (!n) return std::nullopt;
    return to_node(*n);
}

bool Engine::set_node(tolvane::NodePos node, const tolvane::Node& n) {
    const Pos p = node.to_pos();
    const NodePos np = NodePos::from(p);
    const std::string name = items_.resolve_alias(n.name);
    const tolvane::ItemDef* newdef = items_.find_item(name);
    if (name != "air" && (!newdef || newdef->type != tolvane::ItemType::node)) {
        log(LogLevel::error, "set_node: \"" + n.name + "\" is not a registered node (at " +
                                 tolvane::pos_to_string(np.to_pos()) + ")");
        return false;
    }
    auto old = map_.get_node(np);
    if (!old) {
        // A generation hook reaching into a block that is not loaded: the
        // node is written when that block joins the map.
        if (generation_hooks_running_ == 0 || !np.in_range()) return false;
        const BlockPos bp = block_containing(np);
        if (map_.get_block(bp) || map_.is_held_unloaded(bp)) return false;
        deferred_nodes_[block_key(bp)].emplace_back(node, tolvane::Node{name, n.param1, n.param2});
        return true;
    }
    const tolvane::Node oldnode = to_node(*old);
    const tolvane::ItemDef* olddef = items_.node_def(old->content);
    const Pos where = np.to_pos();

    if (olddef && olddef->on_destruct)
        guarded("on_destruct of " + oldnode.name, [&] {
            tolvane::timed_item_call(call_timer(), *olddef, tolvane::ItemCallbackSites::on_destruct,
                            [&] { olddef->on_destruct(where); });
        });
    // on_destruct may have changed the world; the block may even be gone.
    const MapNode placed{items_.id_of(name), n.param1, n.param2};
    if (!map_.set_node(np, placed)) return false;
    note_node_change(where, *old, placed);
    map_.remove_meta(np);
    if (olddef && olddef->after_destruct)
        guarded("after_destruct of " + oldnode.name, [&] {
            tolvane::timed_item_call(call_timer(), *olddef, tolvane::ItemCallbackSites::after_destruct,
                            [&] { olddef->after_destruct(where, oldnode); });
        });
    newdef = items_.find_item(name);   // a callback may have overridden it
    if (newdef && newdef->on_construct)
        guarded("on_construct of " + name, [&] {
            tolvane::timed_item_call(call_timer(), *newdef, tolvane::ItemCallbackSites::on_construct,
                            [&] { newdef->on_construct(where); });
        });
    return true;
}

bool Engine::remove_node(tolvane::NodePos node) { return set_node(node, tolvane::Node{"air", 0, 0}); }

bool Engine::swap_node(tolvane::NodePos node, const tolvane::Node& n) {
    const Pos p = node.to_pos();
    const std::string name = items_.resolve_alias(n.name);
    const tolvane::ItemDef* def = items_.find_item(name);
    if (name != "air" && (!def || def->type != tolvane::ItemType::node)) {
        log(LogLevel::error, "swap_node: \"" + n.name + "\" is not a registered node");
        return false;
    }
    const NodePos np = NodePos::from(p);
    auto old = map_.get_node(np);
    const MapNode placed{items_.id_of(name), n.param1, n.param2};
    if (!old || !map_.set_node(np, placed)) return false;
    note_node_change(np.to_pos(), *old, placed);
    return true;
}

tolvane::NodeMeta* Engine::get_meta(tolvane::NodePos node) { return map_.meta(node, true); }

int Engine::get_node_level(tolvane::NodePos node) const {
    const Pos p = node.to_pos();
    MapNode n;
    const tolvane::ItemDef* def = def_at(NodePos::from(p), &n);
    if (!is_leveled(def)) return 0;
    const int stored = n.param2 & kLevelMask;
    if (stored > 0) return stored;
    return std::min(def->leveled, max_level_of(def));
}

int Engine::get_node_max_level(tolvane::NodePos node) const { return max_level_of(def_at(node, nullptr)); }

void Engine::set_node_level(tolvane::NodePos node, int level) {
    const Pos p = node.to_pos();
    const NodePos np = NodePos::from(p);
    MapNode n;
    const tolvane::ItemDef* def = def_at(np, &n);
    if (!is_leveled(def)) return;
    if (level <= 0) {
        remove_node(np.to_pos());   // nothing is left of it
        return;
    }
    level = std::min(level, max_level_of(def));
    const MapNode before = n;
    n.param2 = static_cast<std::uint8_t>((n.param2 & ~kLevelMask) | level);
    if (map_.set_node(np, n)) note_node_change(np.to_pos(), before, n);
}

int Engine::add_node_level(tolvane::NodePos node, int amount) {
    const Pos p = node.to_pos();
    const NodePos np = NodePos::from(p);
    MapNode n;
    const tolvane::ItemDef* def = def_at(np, &n);
    if (!is_leveled(def)) return amount;
    const int max = max_level_of(def);
    int level = get_node_level(np.to_pos()) + amount;
    int rest = 0;
    if (level > max) {
        rest = level - max;
        level = max;
    } else if (level < 0) {
        rest = level;
        level = 0;
    }
    set_node_level(np.to_pos(), level);
    return rest;
}

const std::vector<bool>& Engine::match_table(const std::vector<std::string>& names) const {
    if (match_tables_generation_ != items_.generation() || match_tables_.size() > 256) {
        match_tables_.clear();
        match_tables_generation_ = items_.generation();
    }
    std::string key;
    for (const auto& entry : names) {
        key += entry;
        key += '\n';
    }
    auto [it, fresh] = match_tables_.try_emplace(key);
    std::vector<bool>& table = it->second;
    if (!fresh && table.size() == items_.id_count()) return table;
    table.assign(items_.id_count(), false);
    for (const auto& entry : names) {
        if (entry.rfind("group:", 0) == 0) {
            const std::string group = entry.substr(6);
            for (content_t id = 0; id < items_.id_count(); ++id) {
                const tolvane::ItemDef* def = items_.node_def(id);
                if (def && def->group(group) > 0) table[id] = true;
            }
        } else if (auto id = items_.find_id(items_.resolve_alias(entry))) {
            table[*id] = true;
        }
    }
    return table;
}

std::optional<Pos> Engine::find_node_near(tolvane::NodePos node, int radius, const std::vector<std::string>& names) const {
    const Pos p = node.to_pos();
    const auto& table = match_table(names);
    const NodePos c = NodePos::from(p);
    radius = std::clamp(radius, 0, 64);
    auto matches = [&](NodePos q) {
        auto n = map_.get_node(q);
        return n && n->content < table.size() && table[n->content];
    };
    // Shell by shell, so the nearest matching node (by the largest axis
    // distance) is found first.
    for (int d = 0; d <= radius; ++d) {
        for (int z = -d; z <= d; ++z)
            for (int y = -d; y <= d; ++y)
                for (int x = -d; x <= d; ++x) {
                    if (std::max({std::abs(x), std::abs(y), std::abs(z)}) != d) continue;
                    const NodePos q{c.x + x, c.y + y, c.z + z};
                    if (matches(q)) return q.to_pos();
                }
    }
    return std::nullopt;
}

std::vector<Pos> Engine::find_nodes_in_area(tolvane::NodePos min_node, tolvane::NodePos max_node, const std::vector<std::string>& names) const {
    const Pos minp = min_node.to_pos(), maxp = max_node.to_pos();
    NodePos a = NodePos::from(minp), b = NodePos::from(maxp);
    if (a.x > b.x) std::swap(a.x, b.x);
    if (a.y > b.y) std::swap(a.y, b.y);
    if (a.z > b.z) std::swap(a.z, b.z);
    const long long volume = (long long)(b.x - a.x + 1) * (b.y - a.y + 1) * (b.z - a.z + 1);
    std::vector<Pos> out;
    if (volume > kMaxSearchVolume) {
        const_cast<Engine*>(this)->log(LogLevel::error, "find_nodes_in_area: the area " +
                                                            tolvane::pos_to_string(a.to_pos()) + " " +
                                                            tolvane::pos_to_string(b.to_pos()) + " is too large");
        return out;
    }
    const auto& table = match_table(names);
    for (int z = a.z; z <= b.z; ++z)
        for (int y = a.y; y <= b.y; ++y)
            for (int x = a.x; x <= b.x; ++x) {
                auto n = map_.get_node({x, y, z});
                if (n && n->content < table.size() && table[n->content]) out.push_back(NodePos{x, y, z}.to_pos());
            }
    return out;
}

// The light kept in param1 (engine/map/lighting.h): the day light while
// the sun is up (0.2 to 0.8 of the day), the night light otherwise. A node
// that holds no light answers its own light_source. Light gathered by an
// open batch (the block-modifier pass) that could reach the node is spread
// first, so rules that look at light (grass spreading) see it current.
int Engine::get_node_light(tolvane::NodePos np, std::optional<double> time_of_day) const {
    map_.make_light_current(np);
    auto here = map_.get_node(np);
    if (!here) return 0;
    return light_of_node(*here, time_of_day);
}

int Engine::light_of_node(MapNode n, std::optional<double> time_of_day) const {
    const LightProps& props = map_.light_table()(n.content);
    if (!props.carries) return props.source;
    const double tod = time_of_day.value_or(time_of_day_);
    const bool day = tod >= 0.2 && tod <= 0.8;
    return light_of(n.param1, day ? LightBank::day : LightBank::night);
}

// The peeking reads look only at blocks already in the map; they never ask
// the block source, so a rule at the edge of the loaded world sees its edge
// instead of loading (or generating) what lies beyond.
namespace {

const MapBlock* loaded_block(const Map& map, NodePos p) {
    if (!p.in_range()) return nullptr;
    return map.get_block(block_containing(p));
}

}  // namespace

std::optional<tolvane::Node> Engine::peek_node(tolvane::NodePos p) const {
    const MapBlock* b = loaded_block(map_, p);
    if (!b) return std::nullopt;
    return to_node(b->get(node_index(p)));
}

std::optional<int> Engine::peek_node_light(tolvane::NodePos p, std::optional<double> time_of_day) const {
    map_.make_light_current(p);
    const MapBlock* b = loaded_block(map_, p);
    if (!b) return std::nullopt;
    return light_of_node(b->get(node_index(p)), time_of_day);
}

std::optional<Pos> Engine::peek_node_near(tolvane::NodePos c, int radius, const std::vector<std::string>& names) const {
    const auto& table = match_table(names);
    const bool ignore_matches = std::find(names.begin(), names.end(), "ignore") != names.end() ||
                                (CONTENT_IGNORE < table.size() && table[CONTENT_IGNORE]);
    radius = std::clamp(radius, 0, 64);
    // The last block found, since neighbouring nodes mostly share one.
    BlockPos last_bp{0, 0, 0};
    const MapBlock* last = nullptr;
    bool have_last = false;
    auto matches = [&](NodePos q) {
        if (!q.in_range()) return ignore_matches;
        const BlockPos bp = block_containing(q);
        if (!have_last || bp != last_bp) {
            last = map_.get_block(bp);
            last_bp = bp;
            have_last = true;
        }
        if (!last) return ignore_matches;
        const content_t id = last->get(node_index(q)).content;
        return id < table.size() && table[id];
    };
    // Shell by shell, each node once, so the nearest match is found first.
    if (matches(c)) return c.to_pos();
    for (int d = 1; d <= radius; ++d)
        for (int z = -d; z <= d; ++z)
            for (int y = -d; y <= d; ++y) {
                const bool face = std::abs(z) == d || std::abs(y) == d;
                for (int x = -d; x <= d; x += face ? 1 : 2 * d) {
                    const NodePos q{c.x + x, c.y + y, c.z + z};
                    if (matches(q)) return q.to_pos();
                }
            }
    return std::nullopt;
}

void Engine::light_new_block(MapBlock& block) {
    const BlockPos bp = block.pos();
    // Blocks of one kind of node are common (air, stone) and are generated
    // again whenever an unchanged one was dropped: they take a short way.
    if (const auto uniform = std::as_const(block).uniform_content()) {
        const LightProps& props = map_.light_table()(*uniform);
        if (!props.carries && props.source == 0) return;   // nothing inside holds or gives light
        if (props.sun && props.source == 0) {
            bool open = true;
            if (const MapBlock* above = map_.get_block({bp.x, bp.y + 1, bp.z})) {
                for (int i = 0; i < kBlockSize * kBlockSize && open; ++i) {
                    const MapNode n = above->get((i / kBlockSize) * kBlockSize * kBlockSize + (i % kBlockSize));
                    open = light_of(n.param1, LightBank::day) == LIGHT_SUN && map_.light_table()(n.content).sun;
                }
            }
            if (open) {
                block.fill(MapNode{*uniform, with_light(0, LightBank::day, LIGHT_SUN), 0});
                lighting::settle_box(map_, first_node(bp), last_node(bp));
                return;
            }
        }
    }
    lighting::light_box(map_, first_node(bp), last_node(bp), {});
}

std::optional<tolvane::RawNode> Engine::get_raw_node(tolvane::NodePos p) const {
    auto n = map_.get_node(p);
    if (!n) return std::nullopt;
    return tolvane::RawNode{n->content, n->param1, n->param2};
}

std::optional<tolvane::ContentId> Engine::get_node_content(tolvane::NodePos p) const {
    content_t c = CONTENT_AIR;
    if (!map_.get_content(p, c)) return std::nullopt;
    return c;
}

tolvane::NodeArea Engine::read_area(tolvane::NodePos a, tolvane::NodePos b) const {
    constexpr std::int64_t kMaxNodes = 16'777'216;
    tolvane::NodeArea area;
    area.min = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    area.max = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    const std::int64_t sx = std::int64_t{area.max.x} - area.min.x + 1, sy = std::int64_t{area.max.y} - area.min.y + 1,
                       sz = std::int64_t{area.max.z} - area.min.z + 1;
    if (sx * sy * sz > kMaxNodes) {
        area.max = {area.min.x - 1, area.min.y - 1, area.min.z - 1};
        return area;
    }
    area.nodes.assign(static_cast<std::size_t>(sx * sy * sz), tolvane::RawNode{CONTENT_IGNORE, 0, 0});
    // Block by block: each block is found once, then its nodes are copied row by row.
    const BlockPos lo = block_containing(area.min), hi = block_containing(area.max);
    for (int bz = lo.z; bz <= hi.z; ++bz)
        for (int by = lo.y; by <= hi.y; ++by)
            for (int bx = lo.x; bx <= hi.x; ++bx) {
                const NodePos first = first_node({bx, by, bz}), last = last_node({bx, by, bz});
                const NodePos from{std::max(first.x, area.min.x), std::max(first.y, area.min.y),
                                   std::max(first.z, area.min.z)};
                const NodePos to{std::min(last.x, area.max.x), std::min(last.y, area.max.y),
                                 std::min(last.z, area.max.z)};
                if (!from.in_range() || !to.in_range()) continue;
                MapBlock* block = map_.block_for(from);
                if (!block) continue;
                for (int z = from.z; z <= to.z; ++z)
                    for (int y = from.y; y <= to.y; ++y) {
                        std::size_t out = area.index({from.x, y, z});
                        for (int x = from.x; x <= to.x; ++x, ++out) {
                            const MapNode n = block->get(node_index({x, y, z}));
                            area.nodes[out] = tolvane::RawNode{n.content, n.param1, n.param2};
                        }
                    }
            }
    return area;
}

void Engine::finish_deferred_nodes(BlockPos bp) {
    if (deferred_nodes_.empty()) return;
    auto it = deferred_nodes_.find(block_key(bp));
    if (it == deferred_nodes_.end()) return;
    const auto nodes = std::move(it->second);
    deferred_nodes_.erase(it);
    for (const auto& [pos, node] : nodes) set_node(pos, node);
}

void Engine::light_old_block(BlockPos bp) {
    if (unlit_blocks_.erase(block_key(bp)) == 0) return;
    // The sun comes from above: the block over it first, when the database
    // has it (nothing is generated for this). Where nothing is above, the
    // sky is open, as for a block generated on its own.
    const BlockPos up{bp.x, bp.y + 1, bp.z};
    if (!map_.get_block(up) && !map_.is_held_unloaded(up)) {
        bool generate = true;
        if (auto stored = load_stored_block(up, generate)) {
            map_.insert_block(std::move(stored));
            light_old_block(up);
            finish_deferred_nodes(up);
        }
    }
    if (map_.get_block(bp)) lighting::light_box(map_, first_node(bp), last_node(bp), {});
}

std::unique_ptr<MapBlock> Engine::produce_block(BlockPos bp) {
    // The stored block first; only a block the database never had is generated.
    bool generate = true;
    if (auto stored = load_stored_block(bp, generate)) {
        if (deferred_nodes_.count(block_key(bp)) == 0 && unlit_blocks_.count(block_key(bp)) == 0) return stored;
        map_.insert_block(std::move(stored));
        light_old_block(bp);
        finish_deferred_nodes(bp);
        return map_.unload_block(bp);
    }
    if (!generate) return nullptr;   // damaged or unreadable: stays "not loaded"
    if (mapgen_ && mapgen_->chunked()) return generate_chunk_for(bp);
    auto block = std::make_unique<MapBlock>(bp);
    if (!mapgen_) return block;
    mapgen_->generate(*block);
    // Lit among its loaded neighbours (the sky is open above where nothing
    // is loaded), then the hooks work through the Host on the finished block.
    const bool changed = block->modified();   // an all-air block is not worth saving
    MapBlock* live = map_.insert_block(std::move(block));
    light_new_block(*live);
    live->set_modified(changed);
    finish_deferred_nodes(bp);
    if (mapgen_->runs_hooks() && game_->wants_generated_chunks()) {
        const Pos minp = first_node(bp).to_pos(), maxp = last_node(bp).to_pos();
        ++generation_hooks_running_;
        guarded("a map generation hook", [&] { game_->chunk_generated(minp, maxp, map_seed_); });
        --generation_hooks_running_;
        map_.index_light_sources(*live);
    }
    return map_.unload_block(bp);
}

}  // namespace engine
