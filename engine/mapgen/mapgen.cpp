/*
 * Holds the three simple generators, the seed mixing for a chunk, the copy from a chunk volume
 * into a block, and the factory that turns a kind's name into a generator. The flat kind fills
 * single blocks through generate, and the empty kind leaves them as they are. The singlenode kind
 * is chunked but inherits a generate_chunk that writes nothing, so its volumes stay air.
 */
#include "engine/mapgen/mapgen.h"

#include <cstring>

#include "engine/mapgen/mapgen_biomes.h"
#include "engine/mapgen/mapgen_v6.h"

namespace engine {

namespace {

class EmptyMapgen : public Mapgen {
public:
    const char* kind() const override { return "empty"; }
    void generate(MapBlock&) override {}
    bool runs_hooks() const override { return false; }
};

class SinglenodeMapgen : public Mapgen {
public:
    const char* kind() const override { return "singlenode"; }
    bool chunked() const override { return true; }
};

class FlatMapgen : public Mapgen {
public:
    explicit FlatMapgen(ItemRegistry& ids) : ids_(ids) {}
    const char* kind() const override { return "flat"; }

    void generate(MapBlock& block) override {
        const NodePos minp = first_node(block.pos());
        // Blocks start at multiples of 16, so one starting at 0 or higher has no ground, and the
        // block starting at -16 ends at y = -1 and is filled whole.
        if (minp.y > -1) return;
        const content_t ground = ground_id();
        if (ground == CONTENT_AIR) return;
        auto& nodes = block.nodes();
        for (int i = 0; i < NODES_PER_BLOCK; ++i) {
            if (minp.y + index_to_local(i).y <= -1) nodes[i].content = ground;
        }
        // The non-const nodes() revises the block but does not mark it modified, so that is done
        // here.
        block.set_modified(true);
    }

private:
    // Looked up at generation time: packages register the alias while loading.
    content_t ground_id() {
        for (const char* name : {"mapgen_stone", "default:stone"}) {
            const tolvane::ItemDef* def = ids_.find_item(name);
            if (def && def->type == tolvane::ItemType::node) return ids_.id_of(def->name);
        }
        return CONTENT_AIR;
    }
    ItemRegistry& ids_;
};

}  // namespace

std::uint64_t chunk_seed(std::uint64_t world_seed, ChunkPos c) {
    std::uint64_t h = world_seed ^ 0x6a09e667f3bcc909ull;
    for (int v : {c.x, c.y, c.z}) {
        // The cast to 32 unsigned bits gives negative coordinates a fixed pattern, and the
        // multiplication after each axis makes the order count: (1, 2, 0) and (2, 1, 0) mix
        // differently.
        h ^= static_cast<std::uint32_t>(v);
        h *= 0x100000001b3ull;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ull;
        h ^= h >> 32;
    }
    // Hooks take the seed as a whole number the game may add to; keep it
    // small enough to survive being a double.
    return h & ((std::uint64_t{1} << 48) - 1);
}

void ChunkVolume::copy_block(BlockPos b, MapBlock& block) const {
    const NodePos first = first_node(b);
    auto& out = block.nodes();
    for (int z = 0; z < kBlockSize; ++z)
        for (int y = 0; y < kBlockSize; ++y) {
            // x runs fastest in both layouts, so a row of 16 nodes is contiguous and copied in one
            // go. The block must lie inside this chunk, as nothing checks it; in the chunk at the
            // origin (minp -32), block 0 starts at local 32.
            const std::size_t from = index(first.x - minp.x, first.y - minp.y + y, first.z - minp.z + z);
            std::memcpy(&out[(z * kBlockSize + y) * kBlockSize], &nodes[from], sizeof(MapNode) * kBlockSize);
        }
}

const std::vector<std::string>& mapgen_kinds() {
    static const std::vector<std::string> kinds = {"biomes", "v6", "flat", "singlenode", "empty"};
    return kinds;
}

// Only the flat kind uses the item registry, and only the two terrain kinds use the settings. An
// unknown name gives null, which the caller has to check.
std::unique_ptr<Mapgen> make_mapgen(const std::string& kind, ItemRegistry& ids, const MapgenSettings& settings) {
    if (kind == "empty") return std::make_unique<EmptyMapgen>();
    if (kind == "flat") return std::make_unique<FlatMapgen>(ids);
    if (kind == "singlenode") return std::make_unique<SinglenodeMapgen>();
    if (kind == "v6") return std::make_unique<V6Mapgen>(settings);
    if (kind == "biomes") return std::make_unique<BiomesMapgen>(settings);
    return nullptr;
}

}  // namespace engine
