#pragma once
// The map: the loaded blocks, keyed by block position. A block that is not in
// the table is "not loaded": reads there answer "ignore" and writes fail.
//
// When on-demand loading is on, touching a block that is not loaded asks the
// block source for it (storage first, then the map generator); the fixture of
// the tests and the server both work this way. A block can be held "not
// loaded" so that tests can reach unloaded positions. While the source runs,
// the map does not load further blocks on demand, so generation hooks cannot
// pull the generator into a chain of neighbouring blocks.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/item_registry.h"
#include "engine/map/lighting.h"
#include "engine/map/map_block.h"

namespace engine {

class Map {
public:
    // Loads or generates a block; null when it cannot.
    using BlockSource = std::function<std::unique_ptr<MapBlock>(BlockPos)>;

    explicit Map(ItemRegistry& ids) : ids_(ids) {}
    // Blocks point back at the map's list of changed blocks.
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;

    // Told of every node written through set_node, and of every block that
    // comes, goes or is let load again, so that what rests near them can look
    // again (objects sleeping on the ground wake up).
    struct ChangeListener {
        std::function<void(NodePos)> node_set;
        std::function<void(BlockPos)> block_changed;
    };
    void set_change_listener(ChangeListener listener) { listener_ = std::move(listener); }

    void set_block_source(BlockSource source) { source_ = std::move(source); }
    void set_load_on_demand(bool on) { load_on_demand_ = on; }
    bool load_on_demand() const { return load_on_demand_; }

    // The loaded block, or null.
    MapBlock* get_block(BlockPos bp) const;
    // The loaded block, or the one the source gives (on demand only).
    MapBlock* emerge_block(BlockPos bp);
    // The block holding a node, as every node read finds it: loaded on demand
    // and stamped as used. Null outside the map or where it cannot load.
    MapBlock* block_for(NodePos p);
    // Adds (or replaces) a loaded block and indexes its light sources.
    MapBlock* insert_block(std::unique_ptr<MapBlock> block);
    // Takes a block out of the map; null when it was not loaded.
    std::unique_ptr<MapBlock> unload_block(BlockPos bp);
    // Keeps a block out of the map (unloading it now) or lets it load again.
    void hold_unloaded(BlockPos bp, bool held);
    bool is_held_unloaded(BlockPos bp) const { return held_.count(bp) != 0; }

    bool is_loaded(NodePos p);
    // The node, or nothing where the map is not loaded.
    std::optional<MapNode> get_node(NodePos p);
    // Only its content id (cheaper in blocks of one content); false where not loaded.
    bool get_content(NodePos p, content_t& out) {
        MapBlock* b = block_for(p);
        if (!b) return false;
        out = b->content(node_index(p));
        return true;
    }
    // Replaces the node; false where not loaded. Keeps metadata.
    bool set_node(NodePos p, MapNode n);
    // Nodes written through set_node since the map was made, changed or not
    // (what a rule that should touch few nodes is measured by).
    std::uint64_t nodes_written() const { return nodes_written_; }
    // Metadata of a node; created on demand when `create`; null where not loaded.
    tolvane::NodeMeta* meta(NodePos p, bool create);
    void remove_meta(NodePos p);

    std::size_t block_count() const { return blocks_.size(); }
    // Counts the blocks that left the map (unloaded or replaced). While it
    // stays the same, a block found earlier is still the map's own: callers
    // may keep its address instead of looking it up again.
    std::uint64_t blocks_dropped() const { return blocks_dropped_; }
    // Counts the blocks that came into the map (loaded, generated or replacing
    // another): with blocks_dropped(), unchanged means the same blocks are loaded.
    std::uint64_t blocks_added() const { return blocks_added_; }
    // Blocks read or written through node operations are stamped with this
    // clock (whole seconds of game time), so storage can unload unused ones.
    void set_use_clock(std::uint32_t now) { use_clock_ = now; }
    std::uint32_t use_clock() const { return use_clock_; }
    void for_each_block(const std::function<void(MapBlock&)>& fn);
    // The loaded blocks whose revision is newer than `since` (revisions count
    // up and may wrap: newer is a positive difference), in no set order:
    // what a walk over every block would find. The map keeps a list of the
    // blocks changed (or added) since the last call, so a caller that asks
    // each time with the latest revision it saw then is answered from the
    // list; an older `since` walks every block.
    void changed_blocks_since(std::uint32_t since, std::vector<MapBlock*>& out);

    ItemRegistry& ids() { return ids_; }
    // What each kind of node does with light (engine/map/lighting.h).
    LightTable& light_table() { return light_table_; }

    // Re-reads which nodes of a block give light (after generation or loading).
    void index_light_sources(MapBlock& block);

    // Light work put off. While a batch is open, set_node gathers the changes
    // that can alter light, and they are spread together when the last batch
    // closes: the block-modifier pass opens one, so the new flames of a fire
    // share one spread. Until then the param1 of nodes near a gathered
    // change may lag; light read through make_light_current first (the
    // engine's light queries do) is always current, and so is everything
    // that leaves the map (blocks unloaded or replaced; the light of boxes
    // being lit from scratch starts from the gathered changes spread).
    class LightBatch {
    public:
        explicit LightBatch(Map& map) : map_(map) { map_.begin_light_batch(); }
        ~LightBatch() { map_.end_light_batch(); }
        LightBatch(const LightBatch&) = delete;
        LightBatch& operator=(const LightBatch&) = delete;

    private:
        Map& map_;
    };
    void begin_light_batch() { ++light_batch_depth_; }
    // Closing the last open batch spreads what it gathered.
    void end_light_batch() noexcept;
    // Spreads what is gathered now (an open batch stays open).
    void flush_light();
    // Spreads what is gathered when any of it could change the light at p.
    void make_light_current(NodePos p) {
        if (!pending_light_.empty() && light_may_reach(p)) flush_light();
    }
    std::size_t light_changes_gathered() const { return pending_light_.size(); }

private:
    // Blocks found lately, by position: most reads land in a block read a
    // moment ago (objects look at the nodes around them every step), and a
    // slot costs less than the hash table. Slots are cleared when their block
    // leaves the map.
    struct CacheSlot {
        BlockPos pos;
        MapBlock* block = nullptr;
    };
    static constexpr std::size_t kCacheSlots = 4096;
    static std::size_t cache_slot(BlockPos bp) {
        const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
        return ((u(bp.x) * 73856093u) ^ (u(bp.y) * 19349663u) ^ (u(bp.z) * 83492791u)) & (kCacheSlots - 1);
    }
    void forget_cached(BlockPos bp) {
        CacheSlot& s = cache_[cache_slot(bp)];
        if (s.block && s.pos == bp) s.block = nullptr;
    }
    void note_light(MapBlock& block, int index, content_t content);
    void list_changed(MapBlock& block);
    void unlist_changed(MapBlock& block);
    // Whether a gathered change could reach p: light spreads at most 14
    // nodes, except sunlight, which falls any depth first.
    bool light_may_reach(NodePos p) const {
        constexpr int kReach = LIGHT_SUN;
        return p.x >= pending_lo_.x - kReach && p.x <= pending_hi_.x + kReach && p.z >= pending_lo_.z - kReach &&
               p.z <= pending_hi_.z + kReach && p.y <= pending_hi_.y + kReach;
    }

    ItemRegistry& ids_;
    BlockSource source_;
    bool load_on_demand_ = true;
    bool emerging_ = false;
    std::uint32_t use_clock_ = 0;
    std::uint64_t nodes_written_ = 0;
    std::uint64_t blocks_dropped_ = 0;
    std::uint64_t blocks_added_ = 0;
    std::unordered_map<BlockPos, std::unique_ptr<MapBlock>, BlockPosHash> blocks_;
    std::unordered_set<BlockPos, BlockPosHash> held_;
    mutable std::array<CacheSlot, kCacheSlots> cache_{};
    // The loaded blocks given a revision (or added) since the last
    // changed_blocks_since; every other loaded block's revision is at most
    // changed_from_.
    std::vector<MapBlock*> changed_;
    std::uint32_t changed_from_ = 0;
    ChangeListener listener_;
    LightTable light_table_{ids_};
    int light_batch_depth_ = 0;
    std::vector<lighting::Change> pending_light_;
    NodePos pending_lo_{}, pending_hi_{};   // the box of the gathered changes
};

}  // namespace engine
