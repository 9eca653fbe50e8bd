/*
 * Generates a chunk of terrain in fixed passes over one shared set of columns. Virtual hooks shape
 * the columns and fill the ground; dungeons, caves, ores, decorations and dust then rework the
 * volume in that order. Chunks are made independently, so ore clusters and decorations are drawn
 * from seeds tied to world positions: neighbours redraw the same ones, and each writes the part
 * inside itself. For that, random numbers must be drawn before any test that depends on the chunk,
 * or the neighbours' streams would drift apart.
 */
#include "engine/mapgen/terrain.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "platform/pseudo_random.h"

namespace engine {

namespace {

bool has(const std::vector<content_t>& list, content_t c) { return std::find(list.begin(), list.end(), c) != list.end(); }

// The order of the values matters, so nested calls can add one number after another to a seed:
// world, then decoration, then cell x and z.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 33);
}

// Two fields must both lie this close to zero. Each alone gives thin sheets; where two sheets
// cross, a tunnel is left. A larger value widens the tunnels.
constexpr float kCaveWidth = 0.07f;
// Where the entrance field is above this, caves may break through the ground.
constexpr float kEntranceLevel = 0.25f;

std::uint64_t pass_seed(const ChunkVolume& chunk, std::uint64_t world_seed, std::uint64_t pass) {
    return mix(chunk_seed(world_seed, chunk.pos), pass);
}

}  // namespace

TerrainMapgen::TerrainMapgen(const MapgenSettings& settings) : settings_(settings) {
    cave_a_.offset = 0;
    cave_a_.scale = 1;
    cave_a_.spread_x = cave_a_.spread_z = 48;
    cave_a_.spread_y = 32;
    cave_a_.seed = 52534;
    cave_a_.octaves = 2;
    cave_a_.persist = 0.5f;
    // Same shape, other seed: two identical fields would turn the tunnels into sheets.
    cave_b_ = cave_a_;
    cave_b_.seed = 10325;
    cave_entrance_ = noise_field(0, 1, 160, 3071, 2, 0.5f);
}

void TerrainMapgen::generate_chunk(ChunkVolume& chunk, const MapgenContent& content) const {
    Columns cols;
    // The margin around the chunk lets decorations rooted in a neighbour's columns reach in.
    cols.resize(chunk.minp.x - DECORATION_MARGIN, chunk.minp.z - DECORATION_MARGIN, CHUNK_SIZE + 2 * DECORATION_MARGIN);
    shape_columns(cols, content);
    // entrance is filled only with caves on, which is why surface_carved and carve_caves test that
    // setting before they read it.
    if (settings_.caves)
        Noise(cave_entrance_, settings_.seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, cols.entrance.data());
    fill_chunk(chunk, cols, content);
    build_dungeons(chunk, cols, content);
    // Caves come after dungeons, so they can cut through walls, and before decorations, which must
    // see the opened mouths.
    carve_caves(chunk, cols, content);
    place_ores(chunk, content);
    if (settings_.decorations) {
        place_decorations(chunk, cols, content, content.decorations, 0);
        // The offset keeps the seeds of these decorations apart from the registered ones as long
        // as those number no more than 100000.
        if (const auto own = own_decorations(content)) place_decorations(chunk, cols, content, *own, 100000);
    }
    // Last, so that dust can land on what the decorations placed.
    dust(chunk, cols, content);
    chunk.surface.resize(static_cast<std::size_t>(CHUNK_SIZE) * CHUNK_SIZE);
    for (int z = 0; z < CHUNK_SIZE; ++z)
        for (int x = 0; x < CHUNK_SIZE; ++x)
            chunk.surface[static_cast<std::size_t>(z) * CHUNK_SIZE + x] =
                cols.surface[cols.index(chunk.minp.x + x, chunk.minp.z + z)];
}

// Runs the noise of a chunk without building it: the column fields, the entrance field and both
// cave fields at full height. The results are dropped; the second cave field overwrites the first
// in v.
void TerrainMapgen::evaluate_noise(ChunkPos c) const {
    const NodePos minp = chunk_minp(c);
    Columns cols;
    cols.resize(minp.x - DECORATION_MARGIN, minp.z - DECORATION_MARGIN, CHUNK_SIZE + 2 * DECORATION_MARGIN);
    shape_noise(cols);
    Noise(cave_entrance_, settings_.seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, cols.entrance.data());
    std::vector<float> v(static_cast<std::size_t>(CHUNK_SIZE) * CHUNK_SIZE * CHUNK_SIZE);
    for (const NoiseParams* p : {&cave_a_, &cave_b_})
        Noise(*p, settings_.seed).grid_3d(minp.x, minp.y, minp.z, CHUNK_SIZE, CHUNK_SIZE, CHUNK_SIZE, v.data());
}

// Ground up to three nodes under the water level still counts: with the water level at 1, a
// surface at -2 can open and one at -3 cannot.
bool TerrainMapgen::entrance_at(const Columns& cols, std::size_t ci, int water_level) const {
    return cols.entrance[ci] > kEntranceLevel && cols.surface[ci] >= water_level - 3;
}

int TerrainMapgen::cave_ceiling(const Columns& cols, std::size_t ci, int water_level) const {
    // Caves stay four nodes below the surface, except where the entrance
    // field lets them break through (never on the deep sea floor).
    return entrance_at(cols, ci, water_level) ? cols.surface[ci] : cols.surface[ci] - 4;
}

// The one-node form of the test in carve_caves. Both have to use the same fields and width, or
// decorations and dust would disagree with the caves carved in the chunk next door.
bool TerrainMapgen::cave_at(int x, int y, int z) const {
    return std::fabs(Noise(cave_a_, settings_.seed).at_3d(x, y, z)) < kCaveWidth &&
           std::fabs(Noise(cave_b_, settings_.seed).at_3d(x, y, z)) < kCaveWidth;
}

// Answers from noise alone whether the surface node is carved, so it also works for columns
// outside the chunk, as long as cols covers them.
bool TerrainMapgen::surface_carved(const Columns& cols, int x, int z, int water_level) const {
    if (!settings_.caves) return false;
    const std::size_t ci = cols.index(x, z);
    return entrance_at(cols, ci, water_level) && cave_at(x, cols.surface[ci], z);
}

void TerrainMapgen::carve_caves(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const {
    if (!settings_.caves) return;
    const int water_level = content.water_level;
    int top = -32768;
    for (int z = 0; z < CHUNK_SIZE; ++z)
        for (int x = 0; x < CHUNK_SIZE; ++x)
            top = std::max(top, cave_ceiling(cols, cols.index(chunk.minp.x + x, chunk.minp.z + z), water_level));
    // Noise is computed just up to the highest ceiling among the columns. A top of 20 over a chunk
    // starting at 0 needs 21 layers; a chunk wholly above the ceilings gives 0 or less and is
    // done.
    const int height = std::min(CHUNK_SIZE, top - chunk.minp.y + 1);
    if (height <= 0) return;
    const std::size_t n = static_cast<std::size_t>(CHUNK_SIZE) * height * CHUNK_SIZE;
    std::vector<float> a(n), b(n);
    Noise(cave_a_, settings_.seed).grid_3d(chunk.minp.x, chunk.minp.y, chunk.minp.z, CHUNK_SIZE, height, CHUNK_SIZE,
                                           a.data());
    Noise(cave_b_, settings_.seed).grid_3d(chunk.minp.x, chunk.minp.y, chunk.minp.z, CHUNK_SIZE, height, CHUNK_SIZE,
                                           b.data());
    // Carved nodes where water may stand over or beside them: water fills a
    // column from its surface up to the water level, so only a node at its
    // own column's surface, or above a neighbouring column's, can meet it.
    std::vector<std::uint32_t> wet;
    const int wet_top = water_level - chunk.minp.y;
    for (int z = 0; z < CHUNK_SIZE; ++z)
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            const int wx = chunk.minp.x + x, wz = chunk.minp.z + z;
            const std::size_t ci = cols.index(wx, wz);
            const int limit = cave_ceiling(cols, ci, water_level) - chunk.minp.y;
            const int ymax = std::min(height - 1, limit);
            // A surface of 10 whose lowest neighbour is at 7 gives 8: with the water level at 9,
            // carved nodes at 8 and 9 can touch the neighbour's water. The neighbours of edge
            // columns lie outside the chunk, so cols needs a margin of at least 1.
            int wet_from = cols.surface[ci];
            for (const auto& [dx, dz] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                wet_from = std::min(wet_from, cols.surface[cols.index(wx + dx, wz + dz)] + 1);
            wet_from -= chunk.minp.y;
            for (int y = 0; y <= ymax; ++y) {
                // The noise arrays are height nodes tall, not CHUNK_SIZE, so their index differs
                // from the volume's.
                const std::size_t i = (static_cast<std::size_t>(z) * height + y) * CHUNK_SIZE + x;
                if (std::fabs(a[i]) < kCaveWidth && std::fabs(b[i]) < kCaveWidth) {
                    chunk.nodes[ChunkVolume::index(x, y, z)] = MapNode{};
                    // Only noted for now: a neighbour that still holds liquid may itself be carved
                    // later in this loop.
                    if (y >= wet_from && y <= wet_top)
                        wet.push_back(static_cast<std::uint32_t>(ChunkVolume::index(x, y, z)));
                }
            }
        }
    // The liquid above or beside a carved node runs in (found here, where
    // the volume is at hand; what lies over the chunk's faces is the map's).
    for (const std::uint32_t i : wet) {
        const int x = static_cast<int>(i % CHUNK_SIZE), y = static_cast<int>(i / CHUNK_SIZE % CHUNK_SIZE);
        const int z = static_cast<int>(i / (CHUNK_SIZE * CHUNK_SIZE));
        // No entry points down, since liquid below does not run up; that is also why ny has no
        // lower check.
        const int around[5][3] = {{0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& d : around) {
            const int nx = x + d[0], ny = y + d[1], nz = z + d[2];
            if (nx < 0 || nx >= CHUNK_SIZE || ny >= CHUNK_SIZE || nz < 0 || nz >= CHUNK_SIZE) continue;
            if (content.is_liquid(chunk.nodes[ChunkVolume::index(nx, ny, nz)].content))
                chunk.liquid_room.push_back({chunk.minp.x + nx, chunk.minp.y + ny, chunk.minp.z + nz});
        }
    }
}

void TerrainMapgen::build_dungeons(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const {
    if (!settings_.dungeons) return;
    // Rooms fit wholly inside their chunk, so one stream per chunk is enough and no neighbour has
    // to redraw them.
    tolvane::PseudoRandom r(pass_seed(chunk, settings_.seed, 0xd0d0));
    const int rooms = r.next(0, 3) - 1;   // none in about half the chunks
    for (int room = 0; room < rooms; ++room) {
        const int w = r.next(5, 11), h = r.next(4, 6), l = r.next(5, 11);
        const int x0 = chunk.minp.x + r.next(0, CHUNK_SIZE - w), y0 = chunk.minp.y + r.next(0, CHUNK_SIZE - h);
        const int z0 = chunk.minp.z + r.next(0, CHUNK_SIZE - l);
        // Drawn before the burial test: a room takes the same draws from r whether it is built or
        // not, and its wall pattern comes from rr.
        const std::uint64_t room_seed = (static_cast<std::uint64_t>(r.next_u32()) << 32) | r.next_u32();
        bool buried = true;
        // y0 + h is the node above the roof. Under a surface at 20 it must stay below 14, so the
        // roof is at 12 or lower, and this has to hold in every column of the room.
        for (int z = z0; z < z0 + l && buried; ++z)
            for (int x = x0; x < x0 + w && buried; ++x)
                if (y0 + h >= cols.surface[cols.index(x, z)] - 6) buried = false;
        if (!buried) continue;
        tolvane::PseudoRandom rr(room_seed);
        const NodeRole wall_role = dungeon_wall(cols, x0 + w / 2, z0 + l / 2);
        const content_t wall = content.role(wall_role);
        const content_t mossy =
            wall_role == NodeRole::cobble ? content.role(NodeRole::mossycobble) : content.role(wall_role);
        for (int z = z0; z < z0 + l; ++z)
            for (int y = y0; y < y0 + h; ++y)
                for (int x = x0; x < x0 + w; ++x) {
                    const bool shell = x == x0 || x == x0 + w - 1 || y == y0 || y == y0 + h - 1 || z == z0 ||
                                       z == z0 + l - 1;
                    MapNode& n = chunk.at(x, y, z);
                    if (!shell) n = MapNode{};
                    else n = MapNode{rr.next(0, 3) == 0 ? mossy : wall, 0, 0};
                }
        // A short flight of stairs against the far wall.
        const NodeRole stair_role =
            wall_role == NodeRole::cobble ? NodeRole::stair_cobble : NodeRole::stair_sandstonebrick;
        const content_t stair = content.role(stair_role);
        // h is 4 to 6, which gives 2 or 3 steps; the narrowest room has 3 free nodes across, so
        // the flight fits.
        for (int step = 0; step < std::min(h - 2, 3); ++step)
            chunk.at(x0 + 1 + step, y0 + 1 + step, z0 + l - 2) = MapNode{stair, 0, 1};
    }
}

void TerrainMapgen::place_ores(ChunkVolume& chunk, const MapgenContent& content) const {
    // Clusters are drawn per map block, from the seed and the block alone,
    // with their corner anywhere in it. A chunk draws its own blocks and the
    // blocks just below them whose clusters reach in, and writes what falls
    // inside it, so a cluster over a chunk's edge comes out whole. Blocks
    // are visited in one global order (z, then y, then x) for each ore in
    // turn, so a node ends the same whichever chunk is generated first.
    const BlockPos first = chunk_first_block(chunk.pos);
    const int top = chunk.minp.y + CHUNK_SIZE - 1;
    for (std::size_t oi = 0; oi < content.ores.size(); ++oi) {
        const OreDef& ore = content.ores[oi];
        const int size = std::max(1, ore.size);
        // A cluster starting up to size - 1 nodes below the chunk can still reach in: with size 5
        // and a chunk from 0, a corner at -4 covers y = 0.
        if (ore.y_max < chunk.minp.y - size + 1 || ore.y_min > top) continue;
        const int reach = (size - 1 + kBlockSize - 1) / kBlockSize;   // blocks a cluster reaches past its own
        auto put = [&](int x, int y, int z) {
            if (y < ore.y_min || y > ore.y_max || !chunk.contains(x, y, z)) return;
            MapNode& n = chunk.at(x, y, z);
            // Only nodes listed in wherein give way, so an ore placed earlier survives unless it
            // is listed there.
            if (has(ore.wherein, n.content)) n.content = ore.ore;
        };
        auto touches = [&](int x0, int y0, int z0) {
            return x0 + size > chunk.minp.x && x0 < chunk.minp.x + CHUNK_SIZE && y0 + size > chunk.minp.y &&
                   y0 < chunk.minp.y + CHUNK_SIZE && z0 + size > chunk.minp.z && z0 < chunk.minp.z + CHUNK_SIZE;
        };
        std::optional<Noise> noise;
        std::vector<float> v;
        if (ore.type == OreDef::Type::blob) {
            NoiseParams np;
            if (ore.noise) np = *ore.noise;
            else np.offset = 0, np.scale = 1, np.spread_x = np.spread_y = np.spread_z = 5, np.octaves = 1;
            noise.emplace(np, settings_.seed);
            v.resize(static_cast<std::size_t>(size) * size * size);
        }
        const float radius = size / 2.0f;
        // The ore's place in the list is part of the seed, so reordering the ores moves their
        // clusters.
        const std::uint64_t ore_seed = mix(settings_.seed, 0x0e0e0000ull + oi);
        // Clusters grow from their corner towards higher coordinates, so only blocks on the low
        // side can reach in.
        for (int bz = first.z - reach; bz < first.z + CHUNK_BLOCKS; ++bz)
            for (int by = first.y - reach; by < first.y + CHUNK_BLOCKS; ++by) {
                const int ylo = std::max(ore.y_min, by * kBlockSize);
                const int yhi = std::min(ore.y_max, by * kBlockSize + kBlockSize - 1);
                if (ylo > yhi) continue;
                for (int bx = first.x - reach; bx < first.x + CHUNK_BLOCKS; ++bx) {
                    tolvane::PseudoRandom r(mix(ore_seed, block_key(BlockPos{bx, by, bz})));
                    const double expected = double(kBlockSize) * kBlockSize * (yhi - ylo + 1) / std::max(1, ore.scarcity);
                    int clusters = static_cast<int>(expected);
                    // The fraction becomes a chance: an expected 2.3 gives 2 clusters, and a third
                    // in about 3 of 10 blocks.
                    if (r.next_unit() < expected - clusters) ++clusters;
                    for (int c = 0; c < clusters; ++c) {
                        const int x0 = bx * kBlockSize + r.next(0, kBlockSize - 1), y0 = r.next(ylo, yhi);
                        const int z0 = bz * kBlockSize + r.next(0, kBlockSize - 1);
                        // Drawn before the touch test, so the stream goes on alike in each chunk
                        // that visits this block.
                        const std::uint32_t cluster_seed = r.next_u32();
                        if (!touches(x0, y0, z0)) continue;
                        if (ore.type == OreDef::Type::scatter) {
                            tolvane::PseudoRandom cr(cluster_seed);
                            // Draws may hit the same node twice, so num_ores is the most a cluster
                            // holds, not the exact count.
                            for (int k = 0; k < ore.num_ores; ++k) {
                                const int dx = cr.next(0, size - 1), dy = cr.next(0, size - 1);
                                const int dz = cr.next(0, size - 1);
                                put(x0 + dx, y0 + dy, z0 + dz);
                            }
                            continue;
                        }
                        noise->grid_3d(x0, y0, z0, size, size, size, v.data());
                        for (int z = 0; z < size; ++z)
                            for (int y = 0; y < size; ++y)
                                for (int x = 0; x < size; ++x) {
                                    const float dx = x + 0.5f - radius, dy = y + 0.5f - radius, dz = z + 0.5f - radius;
                                    // d2 is the squared distance from the ball's centre, 1 at its
                                    // surface. With size 4 a corner node lies 1.5 off on each
                                    // axis: 6.75 / 4 = 1.69, so the noise there loses about 1.01;
                                    // the middle nodes lose 0.11.
                                    const float d2 = (dx * dx + dy * dy + dz * dz) / (radius * radius);
                                    // The noise roughens the ball: a blob, not a cube.
                                    const float value = v[(static_cast<std::size_t>(z) * size + y) * size + x] - 0.6f * d2;
                                    if (value > ore.threshold) put(x0 + x, y0 + y, z0 + z);
                                }
                    }
                }
            }
    }
}

void TerrainMapgen::dust(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const {
    // Dust settles on the highest node of each column that can hold it: the
    // ground, a tree's crown, a dungeon's roof. A column whose top lies on
    // the chunk's upper face is the chunk above's to dust.
    const int wl = content.water_level;
    for (int lz = 0; lz < CHUNK_SIZE; ++lz)
        for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
            const int x = chunk.minp.x + lx, z = chunk.minp.z + lz;
            const std::size_t ci = cols.index(x, z);
            const content_t dust = dust_node(cols, ci, content);
            if (dust == CONTENT_IGNORE) continue;
            int ly = CHUNK_SIZE - 1;
            while (ly >= 0 && chunk.nodes[ChunkVolume::index(lx, ly, lz)].content == CONTENT_AIR) --ly;
            if (ly == CHUNK_SIZE - 1) continue;
            // With ly at -1 the dust goes to the chunk's lowest layer. The ground node itself is
            // outside the volume, so cave noise has to tell whether it is still there.
            if (ly < 0) {
                // All air: dust the ground just below, unless a cave opened it.
                if (cols.surface[ci] != chunk.minp.y - 1 || surface_carved(cols, x, z, wl)) continue;
            } else if (!content.takes_dust(chunk.nodes[ChunkVolume::index(lx, ly, lz)].content)) {
                continue;
            }
            if (chunk.minp.y + ly + 1 <= wl) continue;
            chunk.nodes[ChunkVolume::index(lx, ly + 1, lz)].content = dust;
        }
}

// Places one list of decorations in order. A schematic reaching further sideways from its root
// than DECORATION_MARGIN would be cut at a chunk's edge, because roots beyond the margin are not
// considered.
void TerrainMapgen::place_decorations(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content,
                                      const std::vector<DecorationDef>& decorations, int first_index) const {
    const int water_level = content.water_level;
    const int cx0 = chunk.minp.x, cz0 = chunk.minp.z;
    const int cy0 = chunk.minp.y, cy1 = chunk.minp.y + CHUNK_SIZE - 1;
    auto in_chunk_columns = [&](int x, int z) {
        return x >= cx0 && x < cx0 + CHUNK_SIZE && z >= cz0 && z < cz0 + CHUNK_SIZE;
    };
    // The node the terrain has there before anything is placed (for spawn_by).
    auto terrain_node = [&](int x, int y, int z) -> content_t {
        // Reads the columns and not the chunk, so the answer is the same from either side of a
        // chunk's edge and ignores decorations placed so far.
        const std::size_t i = cols.index(x, z);
        if (y < cols.surface[i]) return CONTENT_IGNORE;
        if (y == cols.surface[i]) return cols.top[i];
        if (y <= water_level)
            return content.role(cols.river[i] ? NodeRole::river_water_source : NodeRole::water_source);
        return CONTENT_AIR;
    };

    for (std::size_t di = 0; di < decorations.size(); ++di) {
        const DecorationDef& d = decorations[di];
        const std::uint64_t deco_seed = mix(settings_.seed, static_cast<std::uint64_t>(first_index) + di);
        std::optional<Noise> noise;
        if (d.noise) noise.emplace(*d.noise, settings_.seed);
        const int side = d.sidelen;
        // Cells are anchored at world 0, not at the chunk. Rounding down keeps them even across
        // it: with side 16, x = -20 falls in cell -2, which covers -32 to -17.
        const int dx0 = floor_div(cols.x0, side), dx1 = floor_div(cols.x0 + cols.size - 1, side);
        const int dz0 = floor_div(cols.z0, side), dz1 = floor_div(cols.z0 + cols.size - 1, side);
        for (int dz = dz0; dz <= dz1; ++dz)
            for (int dx = dx0; dx <= dx1; ++dx) {
                const float density = noise ? noise->at_2d(dx * side + side / 2, dz * side + side / 2) : d.fill_ratio;
                if (!(density > 0)) continue;
                tolvane::PseudoRandom r(mix(mix(deco_seed, static_cast<std::uint32_t>(dx)), static_cast<std::uint32_t>(dz)));
                const double area = double(side) * side;
                const double expected = std::min(area, double(density) * area);
                // With side 8 and density 0.02 about 1.28 are expected: one placement, and a
                // second in about 28 of 100 cells.
                int count = static_cast<int>(expected);
                if (r.next_unit() < expected - count) ++count;
                for (int k = 0; k < count; ++k) {
                    const int x = dx * side + r.next(0, side - 1), z = dz * side + r.next(0, side - 1);
                    // This seeds the placement's own stream, pr, so r has made its draws before
                    // the first test. Moving a draw below the tests would shift the later
                    // placements in one chunk and not in its neighbour.
                    const std::uint64_t placement = (static_cast<std::uint64_t>(r.next_u32()) << 32) | r.next_u32();
                    if (!cols.contains(x, z)) continue;
                    const std::size_t ci = cols.index(x, z);
                    const int s = cols.surface[ci];
                    if (s < d.y_min || s > d.y_max) continue;
                    if (!d.place_on.empty() && !has(d.place_on, cols.top[ci])) continue;
                    if (!d.biomes.empty() &&
                        std::find(d.biomes.begin(), d.biomes.end(), cols.biome[ci]) == d.biomes.end())
                        continue;
                    tolvane::PseudoRandom pr(placement);
                    if (d.type == DecorationDef::Type::simple) {
                        // A column stays in its own column of nodes.
                        if (!in_chunk_columns(x, z) || s < water_level) continue;
                        // Skips chunks that the column cannot reach, allowing for heights up to
                        // 32.
                        if (s + 1 > cy1 || s + 1 + 32 < cy0) continue;
                        // Not on a cave's mouth (the chunk shows it where it holds the ground).
                        if (chunk.contains(x, s, z) ? chunk.at(x, s, z).content == CONTENT_AIR
                                                    : surface_carved(cols, x, z, water_level))
                            continue;
                        // Looks at the eight neighbours at surface height and the eight one
                        // higher, 16 in all; a negative num_spawn_by turns the test off.
                        if (!d.spawn_by.empty() && d.num_spawn_by >= 0) {
                            int found = 0;
                            for (int y = s; y <= s + 1; ++y)
                                for (int oz = -1; oz <= 1; ++oz)
                                    for (int ox = -1; ox <= 1; ++ox)
                                        if ((ox || oz) && has(d.spawn_by, terrain_node(x + ox, y, z + oz))) ++found;
                            if (found < d.num_spawn_by) continue;
                        }
                        const int height = d.height_max > d.height ? pr.next(d.height, d.height_max) : d.height;
                        const content_t node =
                            d.decoration.size() > 1
                                ? d.decoration[pr.next(0, static_cast<int>(d.decoration.size()) - 1)]
                                : d.decoration.front();
                        for (int y = s + 1; y <= s + height; ++y) {
                            if (!chunk.contains(x, y, z)) continue;
                            MapNode& n = chunk.at(x, y, z);
                            if (n.content == CONTENT_AIR) n = MapNode{node, 0, 0};
                            if (content.is_liquid(node)) chunk.decorated_with_liquid = true;
                        }
                        continue;
                    }
                    // Asked from noise because the root may lie in the margin, where the chunk
                    // holds no nodes.
                    if (surface_carved(cols, x, z, water_level)) continue;   // a cave's mouth
                    const Schematic& sc = *d.schematic;
                    const int rot = d.random_rotation ? pr.next(0, 3) : d.rotation;
                    const int rsx = (rot & 1) ? sc.size_z : sc.size_x, rsz = (rot & 1) ? sc.size_x : sc.size_z;
                    // Centred with a turned width of 5, the schematic starts 2 nodes before the
                    // root and ends 2 after it.
                    const int ox = x - (d.center_x ? rsx / 2 : 0), oz = z - (d.center_z ? rsz / 2 : 0);
                    const int oy = s + 1 - (d.center_y ? sc.size_y / 2 : 0);
                    for (int sz = 0; sz < sc.size_z; ++sz)
                        for (int sy = 0; sy < sc.size_y; ++sy)
                            for (int sx = 0; sx < sc.size_x; ++sx) {
                                const std::uint16_t k =
                                    sc.cells[(static_cast<std::size_t>(sz) * sc.size_y + sy) * sc.size_x + sx];
                                // schematic_ids runs parallel to the keys; a key with
                                // CONTENT_IGNORE leaves the node alone and takes no draw.
                                const content_t id = d.schematic_ids[k];
                                if (id == CONTENT_IGNORE) continue;
                                const Schematic::Key& key = sc.keys[k];
                                // Drawn before the chunk test below, so a tree across an edge
                                // loses the same nodes in both chunks. Chance 128 keeps 128 of the
                                // 255 values; 255 skips the draw.
                                if (key.chance < 255 && pr.next(0, 254) >= key.chance) continue;
                                int rx = sx, rz = sz;
                                // Turns the position within the rotated size. With sizes 3 in x
                                // and 2 in z, rotation 1 sends sx = 2, sz = 0 to rx = 1, rz = 2.
                                switch (rot) {
                                    case 1: rx = sc.size_z - 1 - sz, rz = sx; break;
                                    case 2: rx = sc.size_x - 1 - sx, rz = sc.size_z - 1 - sz; break;
                                    case 3: rx = sz, rz = sc.size_x - 1 - sx; break;
                                    default: break;
                                }
                                const int wx = ox + rx, wy = oy + sy, wz = oz + rz;
                                if (!chunk.contains(wx, wy, wz)) continue;
                                MapNode& n = chunk.at(wx, wy, wz);
                                if (key.force || n.content == CONTENT_AIR) n = MapNode{id, 0, key.param2};
                                if (content.is_liquid(id)) chunk.decorated_with_liquid = true;
                            }
                }
            }
    }
}

}  // namespace engine
