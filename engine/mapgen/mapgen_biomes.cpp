// The "biomes" kind: rolling hills and mountains from two height fields,
// oceans below the water level, river valleys cut down to the water level
// where a third field passes zero, and the registered biomes laid over it by
// the heat and humidity of each column.
#include "engine/mapgen/mapgen_biomes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine {

namespace {

constexpr auto field = noise_field;

// Both widths are compared with the absolute river value, so the channel is the inner part of the
// valley.
constexpr float kValleyWidth = 0.10f;    // of the river field, on either side of zero
constexpr float kChannelWidth = 0.03f;

}  // namespace

BiomesMapgen::BiomesMapgen(const MapgenSettings& settings)
    : TerrainMapgen(settings),
      base_(field(-4, 24, 500, 82341, 5, 0.6f)),
      hills_(field(0, 1, 300, 5934, 4, 0.5f)),
      river_(field(0, 1, 400, -9321, 3, 0.5f)),
      heat_(field(50, 50, 1000, 5349, 3, 0.5f)),
      humidity_(field(50, 50, 1000, 842, 3, 0.5f)) {}

// Picks the biome nearest in heat and humidity, by squared distance, among those whose height
// range includes y, or -1 when none does. For heat 50 and humidity 50, a biome at (40, 50) scores
// 100 and beats one at (50, 65) with 225. The strict comparison lets the earlier biome win a tie.
int biome_at(const MapgenContent& content, float heat, float humidity, int y) {
    int best = -1;
    float best_d = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < content.biomes.size(); ++i) {
        const BiomeDef& b = content.biomes[i];
        if (y < b.y_min || y > b.y_max) continue;
        const float dh = heat - b.heat, du = humidity - b.humidity;
        const float d = dh * dh + du * du;
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Evaluates the same five fields over the same grid as shape_columns, but each overwrites the one
// scratch buffer and cols is left unchanged.
void BiomesMapgen::shape_noise(const Columns& cols) const {
    std::vector<float> v(static_cast<std::size_t>(cols.size) * cols.size);
    for (const NoiseParams* p : {&base_, &hills_, &river_, &heat_, &humidity_})
        Noise(*p, settings_.seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, v.data());
}

// Works out each column's surface height, river flag, biome and top node. The height must be final
// before the biome is chosen, since biomes are limited by height, and fill_chunk later relies on
// these results.
void BiomesMapgen::shape_columns(Columns& cols, const MapgenContent& content) const {
    const std::size_t n = static_cast<std::size_t>(cols.size) * cols.size;
    std::vector<float> base(n), hills(n), river(n);
    const std::uint64_t seed = settings_.seed;
    Noise(base_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, base.data());
    Noise(hills_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, hills.data());
    Noise(river_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, river.data());
    Noise(heat_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, cols.heat.data());
    Noise(humidity_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, cols.humidity.data());
    const int wl = content.water_level;
    const content_t stone = content.role(NodeRole::stone);
    for (std::size_t i = 0; i < n; ++i) {
        // Only positive hill values raise the ground, and squaring keeps low ones gentle: 0.5 adds
        // 17.5 nodes, 1.0 adds 70.
        float h = base[i] + (hills[i] > 0 ? hills[i] * hills[i] * 70.0f : 0.0f);
        const float r = std::fabs(river[i]);
        const float floor = static_cast<float>(wl - 3);
        // Taken before the valley is cut, because the cut can bring h below the water level and
        // the column would then no longer count as land.
        const bool inland = h > wl;
        // Ground already at or below the valley floor is skipped, as the blend would raise it.
        if (r < kValleyWidth && h > floor) {
            float t = r / kValleyWidth;
            // Smoothstep, flat at both ends, so the valley meets its floor and the land around it
            // without a crease. With water level 1 the floor is -2; a height of 18 at r = 0.05
            // gives t = 0.5 and becomes 8.
            t = t * t * (3 - 2 * t);
            h = floor + (h - floor) * t;
        }
        int s = static_cast<int>(std::floor(h));
        if (inland && r < kChannelWidth) {
            // Deepens the bed toward the middle of the channel: at most wl - 4 at r = 0 and wl - 1
            // near the edge. The min keeps a bed that is already lower.
            s = std::min(s, wl - 1 - static_cast<int>(3 * (1 - r / kChannelWidth)));
            cols.river[i] = 1;
        }
        cols.surface[i] = s;
        const int b = biome_at(content, cols.heat[i], cols.humidity[i], s);
        cols.biome[i] = b;
        content_t top = stone;
        if (b >= 0) {
            const BiomeDef& def = content.biomes[b];
            // Follows the layering in fill_chunk: a layer that is unset or has no depth is passed
            // over for the next one, ending with the default stone.
            if (def.top != CONTENT_IGNORE && def.depth_top > 0) top = def.top;
            else if (def.filler != CONTENT_IGNORE && def.depth_filler > 0) top = def.filler;
            else if (def.stone != CONTENT_IGNORE) top = def.stone;
        }
        cols.top[i] = top;
    }
}

// Fills each column from the top down. Surface heights are world heights and may lie above or
// below this chunk, so layers continue unbroken across chunks stacked on each other.
void BiomesMapgen::fill_chunk(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const {
    const int wl = content.water_level;
    const content_t stone = content.role(NodeRole::stone), water = content.role(NodeRole::water_source);
    const content_t river_water = content.role(NodeRole::river_water_source);
    auto pick = [](content_t set, content_t fallback) { return set != CONTENT_IGNORE ? set : fallback; };
    for (int lz = 0; lz < CHUNK_SIZE; ++lz)
        for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
            const int x = chunk.minp.x + lx, z = chunk.minp.z + lz;
            const std::size_t ci = cols.index(x, z);
            const int s = cols.surface[ci];
            const int b = cols.biome[ci];
            const BiomeDef* top_biome = b >= 0 ? &content.biomes[b] : nullptr;
            // An unset node gives its layer zero depth, so the branches below never write
            // CONTENT_IGNORE for it or follow a null top_biome.
            const int depth_top = top_biome && top_biome->top != CONTENT_IGNORE ? top_biome->depth_top : 0;
            const int depth_filler = top_biome && top_biome->filler != CONTENT_IGNORE ? top_biome->depth_filler : 0;
            // The biome of the stone: the surface's while within its heights,
            // below them the one chosen for that height.
            const BiomeDef* stone_biome = top_biome;
            // With no surface biome the limit is the largest int, so the first stone node triggers
            // a lookup. Otherwise the biome is kept down to its y_min: with y_min -20 the next
            // lookup is at y = -21. This saves a search per node and depends on y falling.
            int stone_low = top_biome ? top_biome->y_min : std::numeric_limits<int>::max();
            for (int ly = CHUNK_SIZE - 1; ly >= 0; --ly) {
                const int y = chunk.minp.y + ly;
                MapNode& n = chunk.nodes[ChunkVolume::index(lx, ly, lz)];
                if (y > s) {
                    if (y > wl) continue;   // air
                    if (cols.river[ci]) {
                        // A river column takes river water for its whole depth up to the water
                        // level, and the water_top layer is not considered.
                        n.content = pick(top_biome ? top_biome->river_water : CONTENT_IGNORE, river_water);
                    } else if (top_biome && top_biome->water_top != CONTENT_IGNORE &&
                               y > wl - top_biome->depth_water_top) {
                        // With water level 1 and depth_water_top 2, this covers y = 1 and y = 0,
                        // and plain water fills the rest down to the ground.
                        n.content = top_biome->water_top;
                    } else {
                        n.content = pick(top_biome ? top_biome->water : CONTENT_IGNORE, water);
                    }
                    continue;
                }
                const int depth = s - y;
                // Depth is 0 at the surface node itself. With depth_top 1 and depth_filler 3, the
                // top node is at s, filler at s - 1 to s - 3, and stone from s - 4 down.
                if (depth < depth_top) {
                    n.content = top_biome->top;
                } else if (depth < depth_top + depth_filler) {
                    n.content = top_biome->filler;
                } else {
                    if (y < stone_low) {
                        const int sb = biome_at(content, cols.heat[ci], cols.humidity[ci], y);
                        stone_biome = sb >= 0 ? &content.biomes[sb] : nullptr;
                        stone_low = stone_biome ? stone_biome->y_min : std::numeric_limits<int>::min();
                    }
                    n.content = pick(stone_biome ? stone_biome->stone : CONTENT_IGNORE, stone);
                }
            }
        }
}

// Gives CONTENT_IGNORE for a column without a biome; otherwise the dust of the biome chosen at the
// surface, passed on as it is.
content_t BiomesMapgen::dust_node(const Columns& cols, std::size_t ci, const MapgenContent& content) const {
    const int b = cols.biome[ci];
    return b >= 0 ? content.biomes[b].dust : CONTENT_IGNORE;
}

NodeRole BiomesMapgen::dungeon_wall(const Columns& cols, int x, int z) const {
    (void)cols, (void)x, (void)z;
    return NodeRole::cobble;
}

}  // namespace engine
