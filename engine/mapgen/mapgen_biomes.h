#pragma once
// The biome-based terrain kind, "biomes" (see mapgen.h).

#include "engine/mapgen/terrain.h"

namespace engine {

// The biome nearest to the heat and humidity among those whose heights hold
// y; -1 when none does.
int biome_at(const MapgenContent& content, float heat, float humidity, int y);

class BiomesMapgen : public TerrainMapgen {
public:
    explicit BiomesMapgen(const MapgenSettings& settings);
    const char* kind() const override { return "biomes"; }
    // The climate of a column, as biome selection sees it.
    float heat_at(int x, int z) const { return Noise(heat_, settings_.seed).at_2d(x, z); }
    float humidity_at(int x, int z) const { return Noise(humidity_, settings_.seed).at_2d(x, z); }

protected:
    void shape_columns(Columns& cols, const MapgenContent& content) const override;
    void shape_noise(const Columns& cols) const override;
    void fill_chunk(ChunkVolume& chunk, const Columns& cols, const MapgenContent& content) const override;
    content_t dust_node(const Columns& cols, std::size_t ci, const MapgenContent& content) const override;
    NodeRole dungeon_wall(const Columns& cols, int x, int z) const override;

private:
    NoiseParams base_, hills_, river_, heat_, humidity_;
};

}  // namespace engine
