#include "engine/active_block_set.h"

#include <algorithm>
#include <cstdlib>

namespace engine {

void ActiveBlockSet::move_to(const std::vector<BlockPos>& centres, int range) {
    if (range < 0) range = 0;
    if (range != range_) {
        range_ = range;
        changes_ += blocks_.size();   // all counted out, to be counted in anew
        centres_.clear();
        slot_.clear();
        blocks_.clear();
    }
    std::unordered_map<BlockPos, int, BlockPosHash> now;
    now.reserve(centres.size());
    for (const BlockPos& c : centres) ++now[c];
    // Cubes that came first, then those that went, so a block both in an old
    // and a new cube stays where it is.
    came_.clear();
    went_.clear();
    for (const auto& [c, n] : now) {
        auto it = centres_.find(c);
        for (int k = it == centres_.end() ? 0 : it->second; k < n; ++k) came_.push_back(c);
    }
    for (const auto& [c, n] : centres_) {
        auto it = now.find(c);
        for (int k = it == now.end() ? 0 : it->second; k < n; ++k) went_.push_back(c);
    }
    // A player stepping into the next block brings a cube that mostly covers
    // the one it leaves. A block in both is counted up by the one and down by
    // the other, and never comes or goes on the way (the cube that went
    // counts it until its turn, the one that came from then on), so each cube
    // that came is paired with the nearest that went and their common blocks
    // are left alone: the set, its order and the counts stay as they would be.
    constexpr std::size_t kNone = ~std::size_t{0};
    came_pair_.assign(came_.size(), kNone);
    went_pair_.assign(went_.size(), kNone);
    if (came_.size() * went_.size() <= 65536) {
        for (std::size_t i = 0; i < came_.size(); ++i) {
            std::size_t best = kNone;
            int best_d = 2 * range_ + 1;   // farther apart, they share nothing
            for (std::size_t j = 0; j < went_.size(); ++j) {
                if (went_pair_[j] != kNone) continue;
                const int d = std::max({std::abs(came_[i].x - went_[j].x), std::abs(came_[i].y - went_[j].y),
                                        std::abs(came_[i].z - went_[j].z)});
                if (d < best_d) {
                    best_d = d;
                    best = j;
                }
            }
            if (best == kNone) continue;
            came_pair_[i] = best;
            went_pair_[best] = i;
        }
    }
    for (std::size_t i = 0; i < came_.size(); ++i)
        add_cube(came_[i], +1, came_pair_[i] == kNone ? nullptr : &went_[came_pair_[i]]);
    for (std::size_t j = 0; j < went_.size(); ++j)
        add_cube(went_[j], -1, went_pair_[j] == kNone ? nullptr : &came_[went_pair_[j]]);
    centres_.swap(now);
}

void ActiveBlockSet::add_cube(BlockPos c, int sign, const BlockPos* skip) {
    for (int z = -range_; z <= range_; ++z)
        for (int y = -range_; y <= range_; ++y)
            for (int x = -range_; x <= range_; ++x) {
                const BlockPos bp{c.x + x, c.y + y, c.z + z};
                if (skip && std::abs(bp.x - skip->x) <= range_ && std::abs(bp.y - skip->y) <= range_ &&
                    std::abs(bp.z - skip->z) <= range_)
                    continue;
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
