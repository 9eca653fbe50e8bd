/*
 * Keeps the table of loaded blocks together with what must stay in step with it: the position
 * cache, the list of changed blocks, each block's light sources and the light work that batches
 * put off. Node access goes through block_for, which may bring a block in from the source. A write
 * through set_node then updates the light, at once or by way of pending_light_, and tells the
 * listener. Blocks enter through insert_block and leave through unload_block; both spread gathered
 * light before they touch the table.
 */
#include "engine/map/map.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace engine {

// A block stores its own index in changed_, so it is listed at most once and can be taken out
// without a search.
void Map::list_changed(MapBlock& block) {
    block.changes_.list = &changed_;
    if (block.changes_.index != MapBlock::ChangeLink::kUnlisted) return;
    block.changes_.index = static_cast<std::uint32_t>(changed_.size());
    changed_.push_back(&block);
}

// Removal swaps with the end, so the list keeps no order: taking A out of [A, B, C] leaves [C, B],
// with C's index now 0.
void Map::unlist_changed(MapBlock& block) {
    const std::uint32_t i = block.changes_.index;
    block.changes_.list = nullptr;
    block.changes_.index = MapBlock::ChangeLink::kUnlisted;
    if (i == MapBlock::ChangeLink::kUnlisted) return;
    // The last one takes its place.
    MapBlock* last = changed_.back();
    changed_.pop_back();
    // If the block was itself the last, popping was enough; slot i no longer exists.
    if (last == &block) return;
    changed_[i] = last;
    last->changes_.index = i;
}

void Map::changed_blocks_since(std::uint32_t since, std::vector<MapBlock*>& out) {
    out.clear();
    // The signed difference survives wrapping: 2 against 0xFFFFFFFF gives 3, so 2 counts as newer.
    const auto newer = [](std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; };
    // The list is complete only for revisions after changed_from_; an older `since` could miss
    // blocks cleared from it by an earlier call.
    if (!newer(changed_from_, since)) {
        for (MapBlock* b : changed_)
            if (newer(b->revision(), since)) out.push_back(b);
    } else {
        for (auto& [bp, block] : blocks_)
            if (newer(block->revision(), since)) out.push_back(block.get());
    }
    // A new list from here: no loaded block is newer than the newest listed.
    for (MapBlock* b : changed_) {
        if (newer(b->revision(), changed_from_)) changed_from_ = b->revision();
        b->changes_.index = MapBlock::ChangeLink::kUnlisted;
    }
    changed_.clear();
}

// A miss in the table is not cached, so a block that loads later is found at once. The null test
// matters because an empty slot's position may still equal bp.
MapBlock* Map::get_block(BlockPos bp) const {
    CacheSlot& slot = cache_[cache_slot(bp)];
    if (slot.block && slot.pos == bp) return slot.block;
    auto it = blocks_.find(bp);
    if (it == blocks_.end()) return nullptr;
    slot = {bp, it->second.get()};
    return slot.block;
}

MapBlock* Map::emerge_block(BlockPos bp) {
    if (MapBlock* b = get_block(bp)) return b;
    // While the source runs, blocks already loaded are still answered above, but no further one is
    // asked for.
    if (!load_on_demand_ || !source_ || emerging_ || held_.count(bp)) return nullptr;
    emerging_ = true;
    std::unique_ptr<MapBlock> block;
    try {
        block = source_(bp);
    } catch (...) {
        // Left set after a throw, the flag would stop all later loading on demand.
        emerging_ = false;
        throw;
    }
    // Cleared before the insert, so a listener told of the new block can itself load others.
    emerging_ = false;
    if (!block) return nullptr;
    return insert_block(std::move(block));
}

MapBlock* Map::insert_block(std::unique_ptr<MapBlock> block) {
    if (!block) return nullptr;
    flush_light();   // the block it replaces, or the light it is lit against
    index_light_sources(*block);
    block->set_last_used(use_clock_);
    const BlockPos bp = block->pos();
    forget_cached(bp);   // a block replaced by another
    auto& slot = blocks_[bp];
    if (slot) {
        ++blocks_dropped_;
        // Must come before the assignment below destroys the old block, or changed_ would keep a
        // dangling pointer.
        unlist_changed(*slot);
    }
    slot = std::move(block);
    ++blocks_added_;
    MapBlock* added = slot.get();
    // Listed whatever its revision: the list then holds every block newer
    // than changed_from_, however it was made.
    list_changed(*added);
    if (listener_.block_changed) listener_.block_changed(bp);
    return added;
}

std::unique_ptr<MapBlock> Map::unload_block(BlockPos bp) {
    auto it = blocks_.find(bp);
    if (it == blocks_.end()) return nullptr;
    if (!pending_light_.empty()) {
        flush_light();   // it leaves with its light current
        it = blocks_.find(bp);
    }
    auto block = std::move(it->second);
    blocks_.erase(it);
    // The caller now owns the block and may destroy it, so the map's list must let go of it first.
    unlist_changed(*block);
    ++blocks_dropped_;
    forget_cached(bp);
    if (listener_.block_changed) listener_.block_changed(bp);
    return block;
}

void Map::hold_unloaded(BlockPos bp, bool held) {
    if (held) {
        // Held first, so that a listener told of the unloading cannot load the block straight
        // back.
        held_.insert(bp);
        unload_block(bp);
    } else if (held_.erase(bp) != 0 && listener_.block_changed) {
        listener_.block_changed(bp);   // may load again
    }
}

MapBlock* Map::block_for(NodePos p) {
    if (!p.in_range()) return nullptr;
    MapBlock* b = emerge_block(block_containing(p));
    if (b) b->set_last_used(use_clock_);
    return b;
}

bool Map::is_loaded(NodePos p) { return block_for(p) != nullptr; }

std::optional<MapNode> Map::get_node(NodePos p) {
    MapBlock* b = block_for(p);
    if (!b) return std::nullopt;
    return b->get(node_index(p));
}

bool Map::set_node(NodePos p, MapNode n) {
    MapBlock* b = block_for(p);
    if (!b) return false;
    const int index = node_index(p);
    const MapNode before = b->get(index);
    const content_t old = before.content;
    b->set(index, n);
    ++nodes_written_;
    if (old != n.content) note_light(*b, index, n.content);
    if (lighting::may_change_light(light_table_, before, n)) {
        if (light_batch_depth_ == 0) {
            lighting::node_changed(*this, p, before, n);
        } else {
            if (pending_light_.empty()) {
                // The first change starts the box afresh, since a flush leaves the former bounds
                // in place.
                pending_lo_ = pending_hi_ = p;
            } else {
                pending_lo_ = {std::min(pending_lo_.x, p.x), std::min(pending_lo_.y, p.y), std::min(pending_lo_.z, p.z)};
                pending_hi_ = {std::max(pending_hi_.x, p.x), std::max(pending_hi_.y, p.y), std::max(pending_hi_.z, p.z)};
            }
            // Only the old node is kept; the new one is read from the map when the light is
            // spread.
            pending_light_.push_back({p, before});
        }
    }
    if (listener_.node_set) listener_.node_set(p);
    return true;
}

tolvane::NodeMeta* Map::meta(NodePos p, bool create) {
    MapBlock* b = block_for(p);
    if (!b) return nullptr;
    return create ? b->meta(node_index(p), &ids_) : b->find_meta(node_index(p));
}

void Map::remove_meta(NodePos p) {
    if (MapBlock* b = block_for(p)) b->remove_meta(node_index(p));
}

// fn must not add or remove blocks: that can invalidate the iteration.
void Map::for_each_block(const std::function<void(MapBlock&)>& fn) {
    for (auto& [bp, block] : blocks_) fn(*block);
}

void Map::index_light_sources(MapBlock& block) {
    auto& list = block.light_sources();
    list.clear();
    // Read through the const view: the writable one marks the block changed,
    // and a block just loaded would be written back for nothing.
    const auto& nodes = std::as_const(block).nodes();
    // Runs of one content ask the registry once; leading air is taken as dark without asking.
    content_t last = CONTENT_AIR;
    bool last_lit = false;
    for (int i = 0; i < NODES_PER_BLOCK; ++i) {
        const content_t c = nodes[i].content;
        if (c != last) {
            const tolvane::ItemDef* def = ids_.node_def(c);
            last_lit = def && def->light_source > 0;
            last = c;
        }
        if (last_lit) list.push_back(static_cast<std::uint16_t>(i));
    }
}

// Keeps the list free of duplicates after a single write; new entries go at the end, so it need
// not stay sorted.
void Map::note_light(MapBlock& block, int index, content_t content) {
    auto& list = block.light_sources();
    const auto i = static_cast<std::uint16_t>(index);
    auto it = std::find(list.begin(), list.end(), i);
    const tolvane::ItemDef* def = ids_.node_def(content);
    const bool lit = def && def->light_source > 0;
    if (lit && it == list.end()) list.push_back(i);
    if (!lit && it != list.end()) list.erase(it);
}

void Map::end_light_batch() noexcept {
    // With two batches open, closing the inner one takes the depth from 2 to 1 and spreads
    // nothing.
    if (light_batch_depth_ > 0 && --light_batch_depth_ > 0) return;
    try {
        flush_light();
    } catch (...) {
        // Out of memory: the light stays as it was; what was gathered is dropped.
        pending_light_.clear();
    }
}

void Map::flush_light() {
    if (pending_light_.empty()) return;
    std::vector<lighting::Change> changes;
    // Emptied before the spreading starts, so changes gathered meanwhile go into a fresh list.
    changes.swap(pending_light_);
    // Each position once, with what it was when first changed: the light
    // around it is still the light of that node. Sorted by position, the
    // order of the changes breaking ties.
    std::vector<std::uint32_t> order(changes.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto key = [&](std::uint32_t i) {
        const NodePos p = changes[i].p;
        return std::tuple(p.z, p.y, p.x, i);
    };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
    std::vector<lighting::Change> once;
    once.reserve(order.size());
    // For a node changed from stone to torch to air in one batch, the entry kept says stone.
    for (const std::uint32_t i : order)
        if (once.empty() || !(once.back().p == changes[i].p)) once.push_back(changes[i]);
    changes.swap(once);
    lighting::nodes_changed(*this, changes.data(), changes.size());
    changes.clear();
    if (pending_light_.empty()) pending_light_.swap(changes);   // its memory serves the next batch
}

}  // namespace engine
