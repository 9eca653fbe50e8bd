#pragma once
// What the two terrain kinds ("biomes" and "v6") share: the columns of a
// chunk and the margin around it, caves, dungeons, ores and decorations.
//
// Decorations that cross a chunk's edge come out whole because every chunk
// works out all placements whose reach touches it: placements are drawn per
// division of the plane from the world seed and the division alone, and they
// stand on the column surfaces, which are a function of the position. Each
// chunk writes only its own part, in one global order (decoration, then
// division, then placement), and a placement writes only into air (unless a
// schematic forces a node), so the first placement to claim a node keeps it
// whichever chunk is generated first.

#include <memory>
#include <vector>

#include "engine/mapgen/mapgen.h"
#include "engine/mapgen/noise.h"

namespace engine {

// Caves are tunnels where two 3D fields both pass near zero; they stay under
// the ground except where a slow 2D field lets them break through to the sky
// (on land and in shallow water). Decorations keep off the mouths.
//
// Horizontal reach of decorations beyond their own column, in nodes.
constexpr int DECORATION_MARGIN = 16;

struct Columns {
    int x0 = 0, z0 = 0, size = 0;   // a square of columns
    std::vector<int> surface;       // height of the highest ground node
    std::vector<int> biome;         // index into the biomes, or -1
    std::vector<content_t> top;     // the ground node at the surface
    std::vector<std::uint8_t> river;   // 1 where river water stands over the ground
    std::vector<float> heat, humidity;   // the biome kind's climate
    std::vector<float> entrance;         // where caves may open to the sky

    std::size_t index(int x, int z) const { return static_cast<std::size_t>(z - z0) * size + (x - x0); }
    bool contains(int x, int z) const { return x >= x0 && x < x0 + size && z >= z0 && z < z0 + size; }
    void resize(int x, int z, int n) {
        x0 = x;
        z0 = z;
        size = n;
        const std::size_t cells = static_cast<std::size_t>(n) * n;
        surface.assign(cells, 0);
        biome.assign(cells, -1);
        top.assign(cells, CONTENT_AIR);
        river.assign(cells, 0);
        heat.assign(cells, 50);
        humidity.assign(cells, 50);
        entrance.assign(cells, -1);
    }
};

class TerrainMapgen : public Mapgen {
public:
    explicit TerrainMapgen(const MapgenSettings& settings);
    bool chunked() const override { return true; }
    void generate_chunk(ChunkVolume& chunk, const MapgenContent& content) const override;
    // Only the noise a chunk needs: its 2D fields over the chunk and the
    // decoration margin, and the two cave fields over the whole volume (the
    // generator skips the cave fields above the ground). For benchmarks.
    void evaluate_noise(ChunkPos c) const;

protected:
    // The surfaces (and biomes, tops, rivers) of the columns.
    virtual void shape_columns(Columns& cols, const MapgenContent& content) const = 0;
    // The 2D fields shape_columns reads, and nothing else.
    virtual void shape_noise(const Columns& cols) const = 0;
    // Writes the ground and water of the chunk from its columns.
    virtual void fill_chunk(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const = 0;
    // Decorations of the kind's own beside the registered ones (v6's trees).
    virtual std::shared_ptr<const std::vector<DecorationDef>> own_decorations(const MapgenContent& content) const {
        (void)content;
        return nullptr;
    }
    // The dust (snow) of a column, CONTENT_IGNORE for none.
    virtual content_t dust_node(const Columns& cols, std::size_t ci, const MapgenContent& content) const {
        (void)cols, (void)ci, (void)content;
        return CONTENT_IGNORE;
    }
    // The wall nodes of a dungeon built at that column.
    virtual NodeRole dungeon_wall(const Columns& cols, int x, int z) const {
        (void)cols, (void)x, (void)z;
        return NodeRole::cobble;
    }

    // Whether caves may break through the ground of a column, the highest
    // node they may carve there, whether a cave passes through a node, and
    // whether one has opened the ground node of a column.
    bool entrance_at(const Columns& cols, std::size_t ci, int water_level) const;
    int cave_ceiling(const Columns& cols, std::size_t ci, int water_level) const;
    bool cave_at(int x, int y, int z) const;
    bool surface_carved(const Columns& cols, int x, int z, int water_level) const;

    void carve_caves(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const;
    // Once decorations stand: dust on the highest node of every column.
    void dust(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const;
    void build_dungeons(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const;
    void place_ores(ChunkVolume& chunk, const MapgenContent& content) const;
    void place_decorations(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content,
                           const std::vector<DecorationDef>& decorations, int first_index) const;

    MapgenSettings settings_;
    NoiseParams cave_a_, cave_b_, cave_entrance_;
};

}  // namespace engine
