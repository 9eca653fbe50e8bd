#pragma once
// Fractal gradient ("Perlin") noise in two and three dimensions.
//
// A field is described by NoiseParams: the sum of `octaves` layers of
// gradient noise, each of `lacunarity` times the frequency and `persist`
// times the amplitude of the one before, scaled by `scale` and moved by
// `offset`. `spread` is the size in nodes of the first layer's features.
//
// Fields are evaluated over whole grids of node positions at once (rows of x
// share their lattice cells, so the inner loops are plain arithmetic over
// arrays that the compiler vectorises). A value depends only on the position,
// never on the grid it was computed in: neighbouring chunks that evaluate the
// same column get the same number to the last bit.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/value.h"

namespace engine {

struct NoiseParams {
    float offset = 0;
    float scale = 1;
    float spread_x = 250, spread_y = 250, spread_z = 250;
    std::int32_t seed = 0;
    int octaves = 3;
    float persist = 0.6f;
    float lacunarity = 2.0f;
    bool eased = true;      // quintic fade between lattice points; off: linear
    bool absvalue = false;  // each layer's absolute value (ridges and valleys)
};

// A field of the same spread on every axis and the default flags.
NoiseParams noise_field(float offset, float scale, float spread, std::int32_t seed, int octaves, float persist);

// Reads {offset, scale, spread = {x, y, z}, seed, octaves, persist,
// lacunarity, flags = "eased, absvalue, noeased, ..."}. Nothing when a
// required key (offset, scale, spread) is missing; `missing` names it.
std::optional<NoiseParams> noise_params_from(const tolvane::Value& record, std::string* missing = nullptr);

// One field bound to a world seed.
class Noise {
public:
    Noise() = default;
    Noise(const NoiseParams& params, std::uint64_t world_seed);

    const NoiseParams& params() const { return params_; }

    // out[z * sx + x] for the columns x0 .. x0+sx-1, z0 .. z0+sz-1.
    void grid_2d(int x0, int z0, int sx, int sz, float* out) const;
    // out[(z * sy + y) * sx + x].
    void grid_3d(int x0, int y0, int z0, int sx, int sy, int sz, float* out) const;
    // One sample; the same value the grids give at that position.
    float at_2d(int x, int z) const;
    float at_3d(int x, int y, int z) const;

private:
    NoiseParams params_;
    std::int32_t seed_ = 0;
};

}  // namespace engine
