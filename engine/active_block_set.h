#pragma once
// The blocks within a range of the players' blocks, kept as the players move
// instead of rebuilt every step: each block counts the players whose cube
// holds it, and only a player that crossed into another block changes the
// counts (the blocks of its old cube that the new one lacks, and the
// reverse). Nothing is hashed for a player that stays in its block.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/map/map_block.h"

namespace engine {

class ActiveBlockSet {
public:
    // The centres (one per player, in any order; several may share a block)
    // and the range in blocks (Chebyshev). A range change rebuilds.
    void move_to(const std::vector<BlockPos>& centres, int range);

    // Every block within range of a centre, loaded or not, each once.
    const std::vector<BlockPos>& blocks() const { return blocks_; }
    std::size_t size() const { return blocks_.size(); }
    bool contains(BlockPos bp) const { return slot_.count(bp) != 0; }
    int range() const { return range_; }

    // Blocks counted in or out since the set was made (a measure of the work).
    std::uint64_t changes() const { return changes_; }

private:
    struct Entry {
        std::uint32_t index;   // in blocks_
        std::uint32_t count;   // centres whose cube holds the block
    };
    // Counts a centre's cube in (+1) or out (-1), but for the blocks also in
    // the cube around `skip`.
    void add_cube(BlockPos c, int sign, const BlockPos* skip);
    void add(BlockPos bp);
    void remove(BlockPos bp);

    int range_ = -1;
    std::unordered_map<BlockPos, int, BlockPosHash> centres_;   // how many players stand in each
    std::unordered_map<BlockPos, Entry, BlockPosHash> slot_;
    std::vector<BlockPos> blocks_;
    // A step's cubes that came and went, and which of the other kind each is paired with.
    std::vector<BlockPos> came_, went_;
    std::vector<std::size_t> came_pair_, went_pair_;
    std::uint64_t changes_ = 0;
};

}  // namespace engine
