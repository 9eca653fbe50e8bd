/*
 * Handles a block's sparse node metadata, the process-wide revision counter and the scan behind
 * the cached uniform content. Creating or removing an entry marks the block modified and revises
 * it, while a plain lookup changes nothing.
 */
#include "engine/map/map_block.h"

#include <atomic>

namespace engine {

tolvane::NodeMeta* MapBlock::find_meta(int index) const {
    auto it = meta_.find(static_cast<std::uint16_t>(index));
    return it == meta_.end() ? nullptr : it->second.get();
}

namespace {
std::atomic<std::uint32_t> revision_counter{0};
}

// fetch_add returns the value before the addition, so adding 1 makes the first revision 1, never
// 0.
std::uint32_t MapBlock::next_revision() { return revision_counter.fetch_add(1, std::memory_order_relaxed) + 1; }

std::uint32_t MapBlock::latest_revision() { return revision_counter.load(std::memory_order_relaxed); }

// Stops at the first node that differs from node 0; param1 and param2 are not compared.
std::int32_t MapBlock::scan_uniform() const {
    const content_t first = nodes_[0].content;
    for (const MapNode& n : nodes_)
        if (n.content != first) return kMixed;
    return first;
}

tolvane::NodeMeta* MapBlock::meta(int index, const tolvane::ItemDefs* defs) {
    auto& slot = meta_[static_cast<std::uint16_t>(index)];
    if (!slot) {
        slot = std::make_unique<tolvane::NodeMeta>(defs);
        modified_ = true;
        revise();
    }
    return slot.get();
}

void MapBlock::remove_meta(int index) {
    if (meta_.erase(static_cast<std::uint16_t>(index))) {
        modified_ = true;
        revise();
    }
}

}  // namespace engine
