/*
 * Answers the object system's questions about nodes and definitions. With a map and ids set, nodes
 * are read from map blocks by content id, and shape_of keeps the boxes of each id until the
 * definitions' generation changes; without them, collecting boxes falls back to asking the Host
 * node by node. Ground that cannot be read, or holds the ignore content, counts as solid and is
 * never reported as clear. The reads are const but still fill the shape cache and mark blocks as
 * used.
 */
#include "engine/objects/host_object_environment.h"

#include <algorithm>

#include "engine/item_registry.h"
#include "engine/map/map.h"
#include "engine/objects/node_collision.h"
#include "platform/game.h"
#include "platform/host.h"

namespace engine::objects {

namespace {

constexpr Box kFullCube{-0.5, -0.5, -0.5, 0.5, 0.5, 0.5};

void push_at(std::vector<Box>& out, const Box& b, int x, int y, int z) {
    out.push_back({b[0] + x, b[1] + y, b[2] + z, b[3] + x, b[4] + y, b[5] + z});
}

}  // namespace

bool HostObjectEnvironment::node_collision_boxes(int x, int y, int z, std::vector<Box>& out) const {
    const std::optional<Node> node = host_.get_node_or_nil(Pos{double(x), double(y), double(z)});
    // The default collect_collision_boxes turns this false into a full cube.
    if (!node || node->name == "ignore") return false;
    append_node_collision_boxes(host_.item_defs().find_item(node->name), *node, out);
    return true;
}

// Fills the entry of a content id on first use. ids_ must be set, which the callers check first.
// The reference holds only until the next call, since that may clear or regrow shapes_.
const HostObjectEnvironment::Shape& HostObjectEnvironment::shape_of(std::uint16_t content) const {
    if (shapes_generation_ != ids_->generation()) {
        // The entries hold pointers to definitions as well as boxes, so all of them go when the
        // generation changes.
        shapes_.clear();
        shapes_generation_ = ids_->generation();
    }
    // The content id is the index: id 7 in an empty table makes eight entries, and the seven
    // before it stay unknown until asked for.
    if (content >= shapes_.size()) shapes_.resize(std::size_t{content} + 1);
    Shape& s = shapes_[content];
    if (!s.known) {
        // The same definition node_collision_boxes finds by the node's name.
        s.def = ids_->find_item_by_id(content);
        s.per_node = collision_depends_on_param2(s.def);
        // A default node will do here, as param2 makes no difference to these boxes. For a
        // per_node shape the list stays empty, so an empty list means "no boxes" only together
        // with !per_node.
        if (!s.per_node) append_node_collision_boxes(s.def, Node{}, s.boxes);
        s.known = true;
    }
    return s;
}

void HostObjectEnvironment::collect_collision_boxes(int x0, int y0, int z0, int x1, int y1, int z1,
                                                    std::vector<Box>& out) const {
    if (!map_ || !ids_) {
        ObjectEnvironment::collect_collision_boxes(x0, y0, z0, x1, y1, z1, out);
        return;
    }
    engine::MapBlock* block = nullptr;
    engine::BlockPos at{};
    // Needed because `at` starts out as a valid block position. A block that was not found is
    // remembered too, so its other nodes along z cost no further lookup.
    bool have = false;
    std::vector<Box> one;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y)
            for (int z = z0; z <= z1; ++z) {
                const engine::NodePos p{x, y, z};
                const engine::BlockPos bp = engine::block_containing(p);
                if (!have || !(bp == at)) {
                    // Looked up as a node read does: loaded on demand, stamped as used.
                    block = map_->block_for(p);
                    at = bp;
                    have = true;
                }
                if (!block) {
                    push_at(out, kFullCube, x, y, z);
                    continue;
                }
                const int index = engine::node_index(p);
                const engine::content_t content = block->content(index);
                if (content == engine::CONTENT_IGNORE) {
                    push_at(out, kFullCube, x, y, z);
                    continue;
                }
                const Shape& s = shape_of(content);
                if (!s.per_node) {
                    for (const Box& b : s.boxes) push_at(out, b, x, y, z);
                    continue;
                }
                // Only shapes that depend on param2 need the full node; for the others the content
                // id was enough.
                const engine::MapNode n = block->get(index);
                one.clear();
                append_node_collision_boxes(s.def, Node{{}, n.param1, n.param2}, one);
                for (const Box& b : one) push_at(out, b, x, y, z);
            }
}

std::optional<std::uint32_t> HostObjectEnvironment::node_kind(int x, int y, int z) const {
    if (!map_) return std::nullopt;
    engine::content_t content = engine::CONTENT_IGNORE;
    // The ignore content is no kind at all, so start_coasting refuses to begin a coast there.
    if (!map_->get_content({x, y, z}, content) || content == engine::CONTENT_IGNORE) return std::nullopt;
    return content;
}

bool HostObjectEnvironment::still_of_kind(int px, int py, int pz, std::uint32_t kind, const int (*range)[3],
                                          bool& clear, NodeHint& hint) const {
    if (!map_ || !ids_) return ObjectEnvironment::still_of_kind(px, py, pz, kind, range, clear, hint);
    const engine::NodePos probe{px, py, pz};
    // A falling object reads the same block for many steps: the block it
    // found last time, while no block has left the map since, is still the
    // map's own and needs no lookup (it is stamped as used as a lookup would).
    engine::MapBlock* block = nullptr;
    // The stamp has to be compared before the pointer is followed: once a block has been dropped,
    // the hint may point at freed memory.
    if (hint.where && hint.stamp == map_->blocks_dropped()) {
        auto* known = static_cast<engine::MapBlock*>(const_cast<void*>(hint.where));
        if (known->pos() == engine::block_containing(probe)) {
            block = known;
            block->set_last_used(map_->use_clock());
        }
    }
    if (!block) {
        block = map_->block_for(probe);
        // The count is read after block_for, so blocks dropped during that lookup do not make the
        // new hint stale at once. A null block is stored as well and simply leads to a fresh
        // lookup next time.
        hint = {block, map_->blocks_dropped()};
    }
    if (!block) return false;
    const engine::content_t content = block->content(engine::node_index(probe));
    if (content == engine::CONTENT_IGNORE || content != kind) return false;
    clear = false;
    if (!range) return true;
    // Most often the whole range lies in the probe's block, already looked up.
    const engine::BlockPos at = engine::block_containing(probe);
    // Blocks are boxes themselves, so when both corners lie in one, the whole range does.
    if (engine::block_containing({range[0][0], range[0][1], range[0][2]}) == at &&
        engine::block_containing({range[1][0], range[1][1], range[1][2]}) == at) {
        const std::optional<engine::content_t> uniform = block->uniform_content();
        // Without one uniform content `clear` stays false, and the caller sweeps with move_box as
        // usual.
        if (uniform && *uniform != engine::CONTENT_IGNORE) {
            const Shape& shape = shape_of(*uniform);
            clear = !shape.per_node && shape.boxes.empty();
        }
        return true;
    }
    clear = nodes_clear(range[0][0], range[0][1], range[0][2], range[1][0], range[1][1], range[1][2]);
    return true;
}

// False may also mean that a block is mixed, even if the nodes of the range itself have no boxes;
// true has to be exact, because coast_step then skips the collision sweep.
bool HostObjectEnvironment::nodes_clear(int x0, int y0, int z0, int x1, int y1, int z1) const {
    if (!map_ || !ids_) return false;
    const engine::BlockPos lo = engine::block_containing({x0, y0, z0});
    const engine::BlockPos hi = engine::block_containing({x1, y1, z1});
    const int s = engine::kBlockSize;
    // One node per block is enough to find it. With blocks of 16 and x0 = 5, block 0 is asked at x
    // = 5 and block 1 at clamp(5, 16, 31) = 16.
    for (int bx = lo.x; bx <= hi.x; ++bx)
        for (int by = lo.y; by <= hi.y; ++by)
            for (int bz = lo.z; bz <= hi.z; ++bz) {
                // A node of the range in this block, looked up as collect_collision_boxes does.
                const engine::NodePos p{std::clamp(x0, bx * s, bx * s + s - 1), std::clamp(y0, by * s, by * s + s - 1),
                                        std::clamp(z0, bz * s, bz * s + s - 1)};
                engine::MapBlock* block = map_->block_for(p);
                if (!block) return false;
                const std::optional<engine::content_t> content = block->uniform_content();
                if (!content || *content == engine::CONTENT_IGNORE) return false;
                const Shape& shape = shape_of(*content);
                if (shape.per_node || !shape.boxes.empty()) return false;
            }
    return true;
}

void HostObjectEnvironment::keep_in_use(int x0, int y0, int z0, int x1, int y1, int z1) {
    if (!map_) return;
    const engine::BlockPos lo = engine::block_containing({x0, y0, z0});
    const engine::BlockPos hi = engine::block_containing({x1, y1, z1});
    // Only the time of last use is renewed, no node is read; positions where get_block finds
    // nothing are passed over.
    for (int bx = lo.x; bx <= hi.x; ++bx)
        for (int by = lo.y; by <= hi.y; ++by)
            for (int bz = lo.z; bz <= hi.z; ++bz)
                if (engine::MapBlock* b = map_->get_block({bx, by, bz})) b->set_last_used(map_->use_clock());
}

// ObjectManager::step wakes all sleeping and coasting objects when this number differs from the
// one it saw last. Without ids it is 0.
std::uint64_t HostObjectEnvironment::definitions_generation() const { return ids_ ? ids_->generation() : 0; }

const EntityDef* HostObjectEnvironment::entity_def(const std::string& kind) const {
    // Until a game is set no kind is known, and add_entity logs an error and adds nothing.
    return game_ ? game_->entity_kind(kind) : nullptr;
}

const ItemDefs* HostObjectEnvironment::item_defs() const { return &host_.item_defs(); }

void HostObjectEnvironment::log(LogLevel level, const std::string& line) { host_.log(level, line); }

}  // namespace engine::objects
