#pragma once
// Map blocks: 16 x 16 x 16 nodes held in memory. A node is a content id, a
// param1 and a param2 (4 bytes), so a block's nodes take 16 KiB; node
// metadata, static objects and the list of light sources are the only other
// parts and exist only where a block has them.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/item_registry.h"
#include "engine/map/block_pos.h"
#include "engine/objects/stored_object.h"
#include "platform/item_stack.h"
#include "platform/types.h"

namespace engine {


static_assert(kBlockSize == 16, "block_containing shifts by 4");
constexpr int NODES_PER_BLOCK = kBlockSize * kBlockSize * kBlockSize;

struct MapNode {
    content_t content = CONTENT_AIR;
    std::uint8_t param1 = 0;
    std::uint8_t param2 = 0;
    friend bool operator==(const MapNode&, const MapNode&) = default;
};
static_assert(sizeof(MapNode) == 4, "a node takes 4 bytes");

// Whole-number node positions are the boundary's own.
using NodePos = tolvane::NodePos;


inline BlockPos block_containing(NodePos p) {
    // Rounds down (an arithmetic shift), negative positions included.
    return {p.x >> 4, p.y >> 4, p.z >> 4};
}
inline NodePos first_node(BlockPos b) { return {b.x * kBlockSize, b.y * kBlockSize, b.z * kBlockSize}; }
inline NodePos last_node(BlockPos b) {
    return {b.x * kBlockSize + kBlockSize - 1, b.y * kBlockSize + kBlockSize - 1, b.z * kBlockSize + kBlockSize - 1};
}

struct BlockPosHash {
    std::size_t operator()(const BlockPos& p) const { return std::hash<std::uint64_t>()(block_key(p)); }
};

// Index of a node inside its block: x fastest, then y, then z.
inline int node_index(NodePos p) {
    auto local = [](int v) { return v & (kBlockSize - 1); };
    return (local(p.z) * kBlockSize + local(p.y)) * kBlockSize + local(p.x);
}
inline NodePos index_to_local(int index) {
    return {index % kBlockSize, (index / kBlockSize) % kBlockSize, index / (kBlockSize * kBlockSize)};
}

// An object saved with the block it lies in, handed back when the block loads.
using StaticObject = objects::StoredObject;

class MapBlock {
public:
    explicit MapBlock(BlockPos pos) : pos_(pos) {}

    BlockPos pos() const { return pos_; }

    MapNode get(int index) const { return nodes_[index]; }
    void set(int index, MapNode n) {
        nodes_[index] = n;
        modified_ = true;
        revise();
        if (uniform_ >= 0 && n.content != uniform_) uniform_ = kMixed;
    }
    // Light written by the map's light work: param1 only (the content, and
    // so uniform_, stays). The light work bumps the revision once per block
    // it touched when it is done, not once per node.
    void set_param1_unrevised(int index, std::uint8_t param1) {
        nodes_[index].param1 = param1;
        modified_ = true;
    }
    void bump_revision() { revise(); }
    // The node array for the light work's flood, which writes param1 only
    // and calls light_written() once on every block it changed.
    MapNode* light_work_nodes() { return nodes_.data(); }
    void light_written() {
        modified_ = true;
        bump_revision();
    }
    // The content id of a node. A block of one content (all air, all stone)
    // answers without reading its nodes, which keeps readers that look at
    // many blocks (moving objects) out of the node arrays.
    content_t content(int index) const {
        if (uniform_ == kUnknown) uniform_ = scan_uniform();
        return uniform_ >= 0 ? static_cast<content_t>(uniform_) : nodes_[index].content;
    }
    // The content of every node when they all have the same one.
    std::optional<content_t> uniform_content() const {
        if (uniform_ == kUnknown) uniform_ = scan_uniform();
        if (uniform_ < 0) return std::nullopt;
        return static_cast<content_t>(uniform_);
    }
    // Every node at once, for generators, storage and benchmarks.
    std::array<MapNode, NODES_PER_BLOCK>& nodes() {
        revise();
        uniform_ = kUnknown;   // the caller may write any of them
        return nodes_;
    }
    const std::array<MapNode, NODES_PER_BLOCK>& nodes() const { return nodes_; }
    void fill(MapNode n) {
        nodes_.fill(n);
        modified_ = true;
        revise();
        uniform_ = n.content;
    }
    // Changes with every node change and metadata created or removed, so
    // clients can be sent the blocks that changed and storage saves only
    // those. Revisions come from one map-wide counter: a block loaded again
    // never repeats a revision its earlier copy had.
    std::uint32_t revision() const { return revision_; }
    static std::uint32_t next_revision();
    // The newest revision any block has been given: unchanged means no block
    // anywhere changed.
    static std::uint32_t latest_revision();
    // A map-wide count of the last access (set by the map), for unloading
    // blocks nobody uses.
    std::uint32_t last_used() const { return last_used_; }
    void set_last_used(std::uint32_t t) { last_used_ = t; }

    // Metadata of a node by index; created on demand by meta(index, defs).
    tolvane::NodeMeta* find_meta(int index) const;
    tolvane::NodeMeta* meta(int index, const tolvane::ItemDefs* defs);
    void remove_meta(int index);
    // Metadata by node index, for storage.
    const std::map<std::uint16_t, std::unique_ptr<tolvane::NodeMeta>>& all_meta() const { return meta_; }

    std::vector<StaticObject>& static_objects() { return static_objects_; }
    const std::vector<StaticObject>& static_objects() const { return static_objects_; }

    // Node indices whose definition gives light (kept by the map for lighting).
    std::vector<std::uint16_t>& light_sources() { return light_sources_; }
    const std::vector<std::uint16_t>& light_sources() const { return light_sources_; }

    // Changed since it was loaded or last saved (storage clears it).
    bool modified() const { return modified_; }
    void set_modified(bool m) { modified_ = m; }
    // Game time in seconds when the block was last saved or active.
    std::uint32_t timestamp() const { return timestamp_; }
    void set_timestamp(std::uint32_t t) { timestamp_ = t; }

private:
    friend class Map;
    static constexpr std::int32_t kMixed = -1, kUnknown = -2;
    std::int32_t scan_uniform() const;
    // A new revision; a block of a map is put on the map's list of blocks
    // changed lately (Map::changed_blocks_since), once.
    void revise() {
        revision_ = next_revision();
        if (changes_.list && changes_.index == ChangeLink::kUnlisted) {
            changes_.index = static_cast<std::uint32_t>(changes_.list->size());
            changes_.list->push_back(this);
        }
    }
    // Where the block sits on its map's list of changed blocks. A copy of a
    // block belongs to no map.
    struct ChangeLink {
        static constexpr std::uint32_t kUnlisted = ~0u;
        std::vector<MapBlock*>* list = nullptr;   // the map's, while the block is in it
        std::uint32_t index = kUnlisted;
        ChangeLink() = default;
        ChangeLink(const ChangeLink&) {}
        ChangeLink& operator=(const ChangeLink&) { return *this; }
    };
    ChangeLink changes_;

    // The small fields first: readers of the header stay in one cache line.
    BlockPos pos_;
    bool modified_ = false;
    std::uint32_t timestamp_ = 0;
    std::uint32_t revision_ = next_revision();
    std::uint32_t last_used_ = 0;
    mutable std::int32_t uniform_ = CONTENT_AIR;   // a content id, kMixed or kUnknown
    std::array<MapNode, NODES_PER_BLOCK> nodes_{};
    std::map<std::uint16_t, std::unique_ptr<tolvane::NodeMeta>> meta_;
    std::vector<StaticObject> static_objects_;
    std::vector<std::uint16_t> light_sources_;
};

}  // namespace engine
