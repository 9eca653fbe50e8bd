#pragma once
// Map blocks are cubes of kBlockSize nodes, the one block size of the engine
// (the map's node helpers are in engine/map/map_block.h); an object belongs
// to the block of the node that contains its position.

#include <cmath>
#include <cstdint>

#include "platform/types.h"

namespace engine {

constexpr int kBlockSize = 16;

struct BlockPos {
    int x = 0, y = 0, z = 0;
    friend bool operator==(BlockPos a, BlockPos b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

inline int block_coord(double v) {
    // Nodes are centred on whole numbers: node n spans n - 0.5 .. n + 0.5.
    const double node = std::floor(v + 0.5);
    const double clamped = node < -1e8 ? -1e8 : (node > 1e8 ? 1e8 : node);   // NaN-free callers only
    return static_cast<int>(std::floor(clamped / kBlockSize));
}

inline BlockPos block_of(tolvane::Pos p) { return {block_coord(p.x), block_coord(p.y), block_coord(p.z)}; }

// One number per block, for hash maps.
inline std::uint64_t block_key(BlockPos b) {
    constexpr std::uint64_t mask = (1u << 21) - 1;
    constexpr int offset = 1 << 20;
    return (static_cast<std::uint64_t>(b.x + offset) & mask) |
           ((static_cast<std::uint64_t>(b.y + offset) & mask) << 21) |
           ((static_cast<std::uint64_t>(b.z + offset) & mask) << 42);
}

}  // namespace engine
