#pragma once
// Map generators. Two kinds fill one block at a time:
//   "flat"       - ground of the node behind "mapgen_stone" (falling back to
//                  "default:stone") at y <= -1, air from y = 0 up;
//   "empty"      - air everywhere, and no generation hooks (the tests' kind).
// The others build whole chunks of 80 x 80 x 80 nodes (5 x 5 x 5 blocks,
// the chunk at the origin spanning -32 .. 47 on each axis) as one volume and
// run the game's on-generated hooks once per chunk:
//   "singlenode" - air only; the game's hooks build whatever they like;
//   "v6"         - heightmap terrain with fixed surface rules of its own
//                  (grass, beaches, deserts, snow, its own trees and jungles),
//                  the registered ores and decorations but no biomes;
//   "biomes"     - the default: terrain of hills, mountains, oceans and river
//                  valleys, dressed by the registered biomes (chosen by heat
//                  and humidity), with the registered ores and decorations.
// Both terrain kinds carve caves and build dungeons. docs/world-format.md
// describes them for operators.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/item_registry.h"
#include "engine/map/map_block.h"
#include "engine/mapgen/mapgen_content.h"

namespace engine {

constexpr int CHUNK_BLOCKS = 5;
constexpr int CHUNK_SIZE = CHUNK_BLOCKS * kBlockSize;   // 80 nodes
constexpr int CHUNK_BLOCK_OFFSET = -2;                   // the chunk at 0 starts at block -2

struct ChunkPos {
    int x = 0, y = 0, z = 0;
    friend bool operator==(const ChunkPos&, const ChunkPos&) = default;
};

inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
inline ChunkPos chunk_of(BlockPos b) {
    return {floor_div(b.x - CHUNK_BLOCK_OFFSET, CHUNK_BLOCKS), floor_div(b.y - CHUNK_BLOCK_OFFSET, CHUNK_BLOCKS),
            floor_div(b.z - CHUNK_BLOCK_OFFSET, CHUNK_BLOCKS)};
}
inline BlockPos chunk_first_block(ChunkPos c) {
    return {c.x * CHUNK_BLOCKS + CHUNK_BLOCK_OFFSET, c.y * CHUNK_BLOCKS + CHUNK_BLOCK_OFFSET,
            c.z * CHUNK_BLOCKS + CHUNK_BLOCK_OFFSET};
}
inline NodePos chunk_minp(ChunkPos c) { return first_node(chunk_first_block(c)); }
inline NodePos chunk_maxp(ChunkPos c) {
    const NodePos p = chunk_minp(c);
    return {p.x + CHUNK_SIZE - 1, p.y + CHUNK_SIZE - 1, p.z + CHUNK_SIZE - 1};
}
// The seed the game's hooks get for a chunk: fixed by the world seed and the
// chunk's place.
std::uint64_t chunk_seed(std::uint64_t world_seed, ChunkPos c);

// The nodes of one chunk, x fastest, then y, then z.
struct ChunkVolume {
    explicit ChunkVolume(ChunkPos pos)
        : pos(pos), minp(chunk_minp(pos)), nodes(static_cast<std::size_t>(CHUNK_SIZE) * CHUNK_SIZE * CHUNK_SIZE) {}
    static std::size_t index(int lx, int ly, int lz) {
        return (static_cast<std::size_t>(lz) * CHUNK_SIZE + ly) * CHUNK_SIZE + lx;
    }
    bool contains(int x, int y, int z) const {
        return x >= minp.x && x < minp.x + CHUNK_SIZE && y >= minp.y && y < minp.y + CHUNK_SIZE && z >= minp.z &&
               z < minp.z + CHUNK_SIZE;
    }
    MapNode& at(int x, int y, int z) { return nodes[index(x - minp.x, y - minp.y, z - minp.z)]; }
    // Copies the nodes of one of its blocks out.
    void copy_block(BlockPos b, MapBlock& block) const;

    // Whether the sky is open above the node at height y of a column (for
    // lighting): above the generator's ground surface, when it has one.
    bool sky_above(int x, int z, int y) const {
        return surface.empty() || y > surface[static_cast<std::size_t>(z - minp.z) * CHUNK_SIZE + (x - minp.x)];
    }

    ChunkPos pos;
    NodePos minp;
    std::vector<MapNode> nodes;
    // The highest ground node of each column, z * 80 + x; empty: no ground.
    std::vector<int> surface;
    // Liquid the generator left with room to flow (water over or beside a
    // cave), queued when the chunk joins the map; and whether a decoration
    // placed liquid, when the whole chunk is searched instead.
    std::vector<NodePos> liquid_room;
    bool decorated_with_liquid = false;
};

struct MapgenSettings {
    std::uint64_t seed = 0;
    int water_level = 1;
    // "caves", "dungeons", "decorations", "nocaves", ... ("mg_flags").
    bool caves = true, dungeons = true, decorations = true;
};

class Mapgen {
public:
    virtual ~Mapgen() = default;
    virtual const char* kind() const = 0;
    // Kinds that build whole chunks; the others fill single blocks.
    virtual bool chunked() const { return false; }
    // Fills the nodes of `block` (which starts as all air).
    virtual void generate(MapBlock& block) { (void)block; }
    // Fills a chunk (which starts as all air). Reads only its arguments and
    // the generator's own settings, so it may run on any thread and gives the
    // same nodes for the same chunk whatever was generated before.
    virtual void generate_chunk(ChunkVolume& chunk, const MapgenContent& content) const {
        (void)chunk;
        (void)content;
    }
    // Whether generation hooks (on_generated) run for its blocks.
    virtual bool runs_hooks() const { return true; }
};

// Every kind, in the order the documentation lists them.
const std::vector<std::string>& mapgen_kinds();
// The generator of that kind; nothing for an unknown kind.
std::unique_ptr<Mapgen> make_mapgen(const std::string& kind, ItemRegistry& ids, const MapgenSettings& settings);

}  // namespace engine
