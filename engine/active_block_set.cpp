#include "engine/active_block_set.h"

namespace engine {

void ActiveBlockSet::move_to(const std::vector<BlockPos>& centres, int range) {
    if (range < 0) range = 0;
    if (range != range_) {
        range_ = range;
        centres_.clear();
        slot_.clear();
        blocks_.clear();
    }
    std::unordered_map<BlockPos, int, BlockPosHash> now;
    now.reserve(centres.size());
    for (const BlockPos& c : centres) ++now[c];
    // Cubes that came first, then those that went, so a block both in an old
    // and a new cube stays where it is.
    for (const auto& [c, n] : now) {
        auto it = centres_.find(c);
        for (int k = it == centres_.end() ? 0 : it->second; k < n; ++k) add_cube(c, +1);
    }
    for (const auto& [c, n] : centres_) {
        auto it = now.find(c);
        for (int k = it == now.end() ? 0 : it->second; k < n; ++k) add_cube(c, -1);
    }
    centres_.swap(now);
}

void ActiveBlockSet::add_cube(BlockPos c, int sign) {
    for (int z = -range_; z <= range_; ++z)
        for (int y = -range_; y <= range_; ++y)
            for (int x = -range_; x <= range_; ++x) {
                const BlockPos bp{c.x + x, c.y + y, c.z + z};
                if (sign > 0) add(bp);
                else remove(bp);
            }
}

void ActiveBlockSet::add(BlockPos bp) {
    auto [it, fresh] = slot_.try_emplace(bp, Entry{static_cast<std::uint32_t>(blocks_.size()), 0});
    if (fresh) {
        blocks_.push_back(bp);
        ++changes_;
    }
    ++it->second.count;
}

void ActiveBlockSet::remove(BlockPos bp) {
    auto it = slot_.find(bp);
    if (it == slot_.end()) return;
    if (--it->second.count > 0) return;
    // The last block takes the removed one's place.
    const std::uint32_t i = it->second.index;
    const BlockPos last = blocks_.back();
    blocks_[i] = last;
    blocks_.pop_back();
    if (!(last == bp)) slot_[last].index = i;
    slot_.erase(it);
    ++changes_;
}

}  // namespace engine
