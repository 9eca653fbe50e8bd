#pragma once
// The "v6" kind: heightmap terrain with fixed surface rules of its own (see
// mapgen.h); it reads no biome registrations.

#include <mutex>

#include "engine/mapgen/terrain.h"

namespace engine {

class V6Mapgen : public TerrainMapgen {
public:
    // Its columns' "biome" field holds one of these instead of a biome.
    enum Region { normal = 0, desert = 1, jungle = 2, snowy = 3, beach = 4, underwater = 5 };

    explicit V6Mapgen(const MapgenSettings& settings);
    const char* kind() const override { return "v6"; }

protected:
    void shape_columns(Columns& cols, const MapgenContent& content) const override;
    void shape_noise(const Columns& cols) const override;
    void fill_chunk(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const override;
    std::shared_ptr<const std::vector<DecorationDef>> own_decorations(const MapgenContent& content) const override;
    content_t dust_node(const Columns& cols, std::size_t ci, const MapgenContent& content) const override;
    NodeRole dungeon_wall(const Columns& cols, int x, int z) const override;

private:
    NoiseParams base_, higher_, select_, desert_, beach_, humidity_;
    // Its trees, made for the content they were built from.
    mutable std::mutex trees_mutex_;
    mutable const MapgenContent* trees_for_ = nullptr;
    mutable std::shared_ptr<const std::vector<DecorationDef>> trees_;
};

}  // namespace engine
