/*
 * Shapes terrain from six 2D noise fields. shape_columns turns them into a surface height, a
 * region, a top node and a humidity for each column, and later steps read these: fill_chunk to
 * place nodes, dust_node and dungeon_wall to choose by region. Columns must therefore be shaped
 * before a chunk is filled. The biome entry of a column holds a Region value here, not an index
 * into the content's biomes, and the built-in plants from own_decorations use the same values in
 * their biomes lists.
 */
#include "engine/mapgen/mapgen_v6.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr auto v6_field = noise_field;

// A tree: a trunk of `trunk` nodes, a crown of leaves around its top and
// fruit hanging here and there. Leaves and fruit are left out by chance, so
// no two trees are quite alike.
std::shared_ptr<const Schematic> tree_schematic(int trunk, int radius, bool fruit) {
    // The crown has four layers, from trunk - 2 to trunk + 1, and the top one is narrower by one.
    // With trunk 5 and radius 2 the box is 5 by 7 by 5, the trunk fills y 0 to 4, and leaves reach
    // 2 out at y 3 to 5 and 1 out at y 6.
    auto s = std::make_shared<Schematic>();
    s->size_x = s->size_z = 2 * radius + 1;
    s->size_y = trunk + 2;
    // Cells refer to these keys by position: 0 no part of the tree, 1 trunk, 2 outer leaves, 3
    // inner leaves, 4 fruit. tree_decoration lists its ids in the same order, so change both
    // together.
    s->keys = {Schematic::Key{}, Schematic::Key{"trunk", 255, true, 0}, Schematic::Key{"leaves", 230, false, 0},
               Schematic::Key{"leaves", 255, false, 0}, Schematic::Key{"fruit", 40, false, 0}};
    s->cells.assign(static_cast<std::size_t>(s->size_x) * s->size_y * s->size_z, 0);
    for (int y = 0; y < s->size_y; ++y)
        for (int z = 0; z < s->size_z; ++z)
            for (int x = 0; x < s->size_x; ++x) {
                const int dx = x - radius, dz = z - radius;
                const int crown = y - (trunk - 2);   // the crown starts two below the trunk's top
                std::uint16_t key = 0;
                if (dx == 0 && dz == 0 && y < trunk) {
                    key = 1;
                } else if (crown >= 0) {
                    const int r = crown >= 3 ? radius - 1 : radius;
                    // Corners are left out, except at r 1, where the layer would shrink to a
                    // cross.
                    if (std::abs(dx) <= r && std::abs(dz) <= r && !(std::abs(dx) == r && std::abs(dz) == r && r > 1))
                        key = (std::abs(dx) < r && std::abs(dz) < r) ? 3 : 2;
                    // Fruit takes the outer ring of the lowest crown layer only; for radius 2 that
                    // is 12 cells.
                    if (fruit && key == 2 && crown == 0) key = 4;
                }
                // x runs fastest, then y, then z. In a 5 by 7 by 5 box, x 3, y 2, z 1 is cell (1 *
                // 7 + 2) * 5 + 3 = 48.
                s->cells[(static_cast<std::size_t>(z) * s->size_y + y) * s->size_x + x] = key;
            }
    return s;
}

DecorationDef tree_decoration(std::shared_ptr<const Schematic> s, content_t trunk, content_t leaves, content_t fruit,
                              std::vector<content_t> place_on, NoiseParams density, std::vector<int> regions) {
    DecorationDef d;
    d.type = DecorationDef::Type::schematic;
    d.place_on = std::move(place_on);
    d.sidelen = 16;
    d.noise = density;
    d.biomes = std::move(regions);
    d.y_min = 1;
    d.y_max = 31000;
    d.schematic = std::move(s);
    // One id per key of tree_schematic. Air as the fruit means none, and the fruit cells become
    // leaves; this also covers a game without an apple node, since that role then resolves to air.
    d.schematic_ids = {CONTENT_IGNORE, trunk, leaves, leaves, fruit == CONTENT_AIR ? leaves : fruit};
    d.center_x = d.center_z = true;
    return d;
}

}  // namespace

// desert_, beach_ and humidity_ are compared with fixed thresholds in shape_columns, so changing
// them here also changes how much land each region gets.
V6Mapgen::V6Mapgen(const MapgenSettings& settings)
    : TerrainMapgen(settings),
      base_(v6_field(-4, 20, 250, 82341, 5, 0.6f)),
      higher_(v6_field(20, 16, 500, 85039, 5, 0.6f)),
      select_(v6_field(0.5f, 1, 500, 4213, 4, 0.7f)),
      desert_(v6_field(0, 1, 500, 9130, 3, 0.5f)),
      beach_(v6_field(0, 1, 250, 59420, 3, 0.5f)),
      humidity_(v6_field(0.5f, 0.5f, 500, 72384, 3, 0.5f)) {}

void V6Mapgen::shape_noise(const Columns& cols) const {
    // Runs the same six grids as shape_columns into one scratch buffer and keeps no result.
    std::vector<float> v(static_cast<std::size_t>(cols.size) * cols.size);
    for (const NoiseParams* p : {&base_, &higher_, &select_, &desert_, &beach_, &humidity_})
        Noise(*p, settings_.seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, v.data());
}

void V6Mapgen::shape_columns(Columns& cols, const MapgenContent& content) const {
    const std::size_t n = static_cast<std::size_t>(cols.size) * cols.size;
    std::vector<float> base(n), higher(n), select(n), desert(n), beach(n), humid(n);
    const std::uint64_t seed = settings_.seed;
    Noise(base_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, base.data());
    Noise(higher_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, higher.data());
    Noise(select_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, select.data());
    Noise(desert_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, desert.data());
    Noise(beach_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, beach.data());
    Noise(humidity_, seed).grid_2d(cols.x0, cols.z0, cols.size, cols.size, humid.data());
    const int wl = content.water_level;
    for (std::size_t i = 0; i < n; ++i) {
        // t blends from base towards higher, and the max means higher can only raise the ground.
        // Base 2, higher 12 and t 0.5 give 7; with higher at -5 the result stays 2. floor, unlike
        // a plain cast, also rounds negative heights down, so -0.5 becomes -1.
        const float t = std::clamp(select[i], 0.0f, 1.0f);
        const float h = base[i] + t * (std::max(base[i], higher[i]) - base[i]);
        const int s = static_cast<int>(std::floor(h));
        cols.surface[i] = s;
        Region region = normal;
        content_t top = content.role(NodeRole::dirt_with_grass);
        // The first match wins, so the order matters: a desert column below the water level counts
        // as underwater, and one above 45 stays desert rather than snowy. With a water level of 1,
        // height 0 is underwater and only 1 and 2 can be beach.
        if (s < wl) {
            region = underwater;
            top = content.role(beach[i] < -0.3f ? NodeRole::gravel : NodeRole::sand);
        } else if (desert[i] > 0.45f) {
            // Qualified because the local vectors desert and beach hide the enumerators of the
            // same names.
            region = Region::desert;
            top = content.role(NodeRole::desert_sand);
        } else if (s <= wl + 1 && beach[i] > 0.15f) {
            region = Region::beach;
            top = content.role(NodeRole::sand);
        } else if (s > 45) {
            region = snowy;
            top = content.role(NodeRole::dirt_with_snow);
        } else if (humid[i] > 0.75f) {
            // Jungle keeps the grass top, so only the region tells it from normal land.
            region = jungle;
        }
        cols.biome[i] = region;
        cols.top[i] = top;
        cols.humidity[i] = humid[i];
    }
}

void V6Mapgen::fill_chunk(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const {
    const int wl = content.water_level;
    const content_t stone = content.role(NodeRole::stone), water = content.role(NodeRole::water_source);
    const content_t dirt = content.role(NodeRole::dirt), sand = content.role(NodeRole::sand);
    const content_t desert_sand = content.role(NodeRole::desert_sand);
    const content_t desert_stone = content.role(NodeRole::desert_stone);
    for (int lz = 0; lz < CHUNK_SIZE; ++lz)
        for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
            const int x = chunk.minp.x + lx, z = chunk.minp.z + lz;
            const std::size_t ci = cols.index(x, z);
            const int s = cols.surface[ci];
            const int region = cols.biome[ci];
            content_t filler = dirt, deep = stone;
            int filler_depth = 3;
            // Beaches and the sea floor continue their top node for two more, sand under sand and
            // gravel under gravel. Elsewhere the filler is three deep: with the surface at 10, y 9
            // to 7 is filler and y 6 and below is stone or desert stone.
            if (region == desert) filler = desert_sand, deep = desert_stone;
            else if (region == beach || region == underwater) filler = cols.top[ci] == sand ? sand : cols.top[ci], filler_depth = 2;
            for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
                const int y = chunk.minp.y + ly;
                MapNode& n = chunk.nodes[ChunkVolume::index(lx, ly, lz)];
                if (y > s) {
                    // Nodes above both the ground and the water level are not written and keep
                    // what the chunk held before.
                    if (y <= wl) n.content = water;
                    continue;
                }
                const int depth = s - y;
                if (depth == 0) n.content = cols.top[ci];
                else if (depth <= filler_depth) n.content = filler;
                else n.content = deep;
            }
        }
}

std::shared_ptr<const std::vector<DecorationDef>> V6Mapgen::own_decorations(const MapgenContent& content) const {
    // The lock covers building too, so threads that arrive together wait and share one list. The
    // shared_ptr lets a caller keep its list after another content has replaced the cached one.
    std::lock_guard<std::mutex> lock(trees_mutex_);
    if (trees_for_ != &content || !trees_) {
        auto list = std::make_shared<std::vector<DecorationDef>>();
        // Apple and jungle trees both grow on grass, and the region keeps them apart. It also
        // keeps pines in snowy land when dirt_with_snow has fallen back to dirt_with_grass.
        const content_t grass = content.role(NodeRole::dirt_with_grass);
        const content_t snow = content.role(NodeRole::dirt_with_snow);
        // Apple trees in woods that come and go; jungles are dense.
        list->push_back(tree_decoration(tree_schematic(5, 2, true), content.role(NodeRole::tree),
                                        content.role(NodeRole::leaves), content.role(NodeRole::apple), {grass},
                                        v6_field(0.002f, 0.01f, 125, 2, 4, 0.66f), {normal}));
        list->push_back(tree_decoration(tree_schematic(9, 3, false), content.role(NodeRole::jungletree),
                                        content.role(NodeRole::jungleleaves), CONTENT_AIR, {grass},
                                        v6_field(0.03f, 0.01f, 125, 3, 3, 0.5f), {jungle}));
        list->push_back(tree_decoration(tree_schematic(7, 2, false), content.role(NodeRole::pine_tree),
                                        content.role(NodeRole::pine_needles), CONTENT_AIR, {snow},
                                        v6_field(0.004f, 0.01f, 125, 4, 3, 0.5f), {snowy}));
        // Stays at the default type, simple, and uses a fixed ratio in place of noise.
        DecorationDef junglegrass;
        junglegrass.place_on = {grass};
        junglegrass.sidelen = 16;
        junglegrass.fill_ratio = 0.08f;
        junglegrass.biomes = {jungle};
        junglegrass.y_min = 1;
        junglegrass.decoration = {content.role(NodeRole::junglegrass)};
        list->push_back(junglegrass);
        trees_ = std::move(list);
        trees_for_ = &content;
    }
    return trees_;
}

// CONTENT_IGNORE stands for no dust, so columns outside the snowy region get none.
content_t V6Mapgen::dust_node(const Columns& cols, std::size_t ci, const MapgenContent& content) const {
    return cols.biome[ci] == snowy ? content.role(NodeRole::snow) : CONTENT_IGNORE;
}

NodeRole V6Mapgen::dungeon_wall(const Columns& cols, int x, int z) const {
    // Answers a role, not an id, so a game without sandstone brick gets the fallback resolved in
    // compile_mapgen_content.
    return cols.biome[cols.index(x, z)] == desert ? NodeRole::sandstonebrick : NodeRole::cobble;
}

}  // namespace engine
