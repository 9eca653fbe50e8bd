/*
 * Turns positions into repeatable noise: a hash picks a gradient for each lattice corner, and a
 * sample blends the corners' dot products. The grid methods work layer by layer: fill_axis places
 * the samples in the layer's lattice, the inner loops blend one row of x, add_layer sums it, and
 * finish applies scale and offset at the end. The single-sample methods call the grids with a size
 * of one. The constructor folds the world seed into the field's own and clamps the parameters that
 * the grids divide by or loop over.
 */
#include "engine/mapgen/noise.h"

#include <cmath>
#include <sstream>
#include <vector>

namespace engine {

namespace {

// Lattice hashing: a position and a layer seed give one of the gradients.
inline std::uint32_t lattice_hash(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t seed) {
    // Unsigned arithmetic lets negative positions and overflow wrap in a defined way. The
    // multipliers differ per input, so swapping two coordinates does not simply give the same
    // hash. The closing shifts and multiplications carry high bits down, which matters because
    // callers keep just the lowest six or four bits.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x27d4eb2du;
    h ^= static_cast<std::uint32_t>(y) * 0x165667b1u;
    h ^= static_cast<std::uint32_t>(z) * 0x1b873593u;
    h ^= static_cast<std::uint32_t>(seed) * 0x9e3779b9u;
    h ^= h >> 15;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

struct Grad2 {
    float x, z;
};
struct Grad3 {
    float x, y, z;
};

// 64 directions on the unit circle; 2D gradient noise of unit gradients
// reaches about +-0.7, so they are scaled to give roughly -1 .. 1.
const Grad2* gradients_2d() {
    // Built on the first call and shared from then on; C++ initialises a local static once even
    // when several threads arrive together.
    static const auto table = [] {
        std::vector<Grad2> g(64);
        for (int i = 0; i < 64; ++i) {
            // The half step keeps the directions off the axes: entry 0 points at 2.8125 degrees,
            // entry 16 at 92.8125.
            const double a = (i + 0.5) * 2 * 3.14159265358979323846 / 64;
            g[i] = {static_cast<float>(std::cos(a) * 1.41421356), static_cast<float>(std::sin(a) * 1.41421356)};
        }
        return g;
    }();
    return table.data();
}

// The twelve edge directions of a cube, four repeated to make sixteen.
const Grad3* gradients_3d() {
    static const Grad3 g[16] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}, {1, 0, 1}, {-1, 0, 1},
                                {1, 0, -1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1},
                                {1, 1, 0}, {0, -1, 1}, {-1, 1, 0}, {0, -1, -1}};
    return g;
}

// Where each sample of one axis falls in one layer's lattice: its cell, its
// place inside the cell and the faded weight. Computed from the absolute
// position alone, so a sample does not depend on the grid around it.
struct Axis {
    std::vector<std::int32_t> cell;
    std::vector<float> t, w;
};

// Calls f(first, end, cell) for each run of samples [first, end) along an
// axis that lie in the same lattice cell: their corner gradients are shared.
template <class F>
inline void for_each_cell_run(const Axis& a, int count, F&& f) {
    int x = 0;
    while (x < count) {
        const std::int32_t cell = a.cell[x];
        int end = x + 1;
        while (end < count && a.cell[end] == cell) ++end;
        f(x, end, cell);
        x = end;
    }
}

// Floored, not truncated, so negative positions land in the right cell. Position -3 at frequency
// 0.25 gives f = -0.75, cell -1 and t = 0.25; the eased weight is then about 0.10, the linear one
// 0.25.
void fill_axis(Axis& a, int first, int count, double frequency, bool eased) {
    a.cell.resize(count);
    a.t.resize(count);
    a.w.resize(count);
    for (int i = 0; i < count; ++i) {
        const double f = static_cast<double>(first + i) * frequency;
        const double c = std::floor(f);
        const float t = static_cast<float>(f - c);
        // A small spread and a late layer can push the cell number past 32 bits: position 30000 at
        // spread 0.001 is cell 30 million in the first layer and about 983 billion in the
        // sixteenth with a lacunarity of 2. Going through 64 bits keeps the low 32 instead of
        // converting an out-of-range double.
        a.cell[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(c));
        a.t[i] = t;
        a.w[i] = eased ? t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f) : t;
    }
}

inline float lerp(float a, float b, float w) { return a + w * (b - a); }

// Adds one layer's row to the sum, weighted by its amplitude.
inline void add_layer(float* row, const float* layer, int n, float amp, bool absvalue) {
    if (absvalue)
        for (int i = 0; i < n; ++i) row[i] += amp * std::fabs(layer[i]);
    else
        for (int i = 0; i < n; ++i) row[i] += amp * layer[i];
}

// The sum of the layers, scaled and moved (`out` may be `sum`).
inline void finish(float* out, const float* sum, std::size_t n, float offset, float scale) {
    for (std::size_t i = 0; i < n; ++i) out[i] = offset + scale * sum[i];
}

std::int32_t fold_seed(std::uint64_t world_seed, std::int32_t own) {
    // The cast to unsigned keeps a negative own seed from spreading into the upper half. The next
    // line folds that half down, so the upper bits of the world seed count too; a world seed of 0
    // leaves the field's own seed unchanged.
    const std::uint64_t mixed = world_seed * 0x9e3779b97f4a7c15ull + static_cast<std::uint32_t>(own);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(mixed ^ (mixed >> 32)));
}

}  // namespace

NoiseParams noise_field(float offset, float scale, float spread, std::int32_t seed, int octaves, float persist) {
    NoiseParams p;
    p.offset = offset;
    p.scale = scale;
    p.spread_x = p.spread_y = p.spread_z = spread;
    p.seed = seed;
    p.octaves = octaves;
    p.persist = persist;
    return p;
}

// A record that is no table fails without touching missing. The required keys are tested in the
// order offset, scale, spread, and the first absent one is named.
std::optional<NoiseParams> noise_params_from(const tolvane::Value& r, std::string* missing) {
    auto need = [&](const char* key) {
        if (!r[key].is_nil()) return true;
        if (missing) *missing = key;
        return false;
    };
    if (!r.is_table() || !need("offset") || !need("scale") || !need("spread")) return std::nullopt;
    NoiseParams p;
    p.offset = static_cast<float>(r["offset"].as_number());
    p.scale = static_cast<float>(r["scale"].as_number());
    const tolvane::Value& spread = r["spread"];
    if (spread.is_number()) {
        p.spread_x = p.spread_y = p.spread_z = static_cast<float>(spread.as_number());
    } else {
        p.spread_x = static_cast<float>(spread["x"].as_number(250));
        p.spread_y = static_cast<float>(spread["y"].as_number(250));
        p.spread_z = static_cast<float>(spread["z"].as_number(250));
    }
    p.seed = static_cast<std::int32_t>(r["seed"].as_number(0));
    p.octaves = static_cast<int>(r["octaves"].as_number(3));
    // persist wins over the spelling persistence, and 0.6 applies when both are absent.
    p.persist = static_cast<float>(r["persist"].as_number(r["persistence"].as_number(0.6)));
    p.lacunarity = static_cast<float>(r["lacunarity"].as_number(2.0));
    std::stringstream flags(r["flags"].as_string());
    std::string flag;
    // Flags apply from left to right, so the last word on a setting wins: "eased, noeased" ends up
    // linear. Unknown words and blank entries are passed over.
    while (std::getline(flags, flag, ',')) {
        const auto b = flag.find_first_not_of(' '), e = flag.find_last_not_of(' ');
        if (b == std::string::npos) continue;
        flag = flag.substr(b, e - b + 1);
        if (flag == "eased") p.eased = true;
        else if (flag == "noeased") p.eased = false;
        else if (flag == "absvalue") p.absvalue = true;
        else if (flag == "noabsvalue") p.absvalue = false;
        else if (flag == "defaults") p.eased = true, p.absvalue = false;
    }
    return p;
}

Noise::Noise(const NoiseParams& params, std::uint64_t world_seed)
    : params_(params), seed_(fold_seed(world_seed, params.seed)) {
    if (params_.octaves < 1) params_.octaves = 1;
    if (params_.octaves > 16) params_.octaves = 16;
    // The negated test also catches NaN, which a plain less-than would let through. Spreads are
    // divisors in the grids, so zero must not get there.
    for (float* s : {&params_.spread_x, &params_.spread_y, &params_.spread_z})
        if (!(*s > 0.001f)) *s = 0.001f;
}

void Noise::grid_2d(int x0, int z0, int sx, int sz, float* out) const {
    const std::size_t n = static_cast<std::size_t>(sx) * sz;
    std::vector<float> sum(n, 0.0f), layer(static_cast<std::size_t>(sx));
    const Grad2* g = gradients_2d();
    Axis ax, az;
    double freq = 1.0;
    float amp = 1.0f;
    for (int o = 0; o < params_.octaves; ++o) {
        // With one shared seed the layers would repeat the same gradients at different sizes, all
        // lined up at the origin.
        const std::int32_t s = seed_ + o * 7919;
        fill_axis(ax, x0, sx, freq / params_.spread_x, params_.eased);
        fill_axis(az, z0, sz, freq / params_.spread_z, params_.eased);
        for (int z = 0; z < sz; ++z) {
            const std::int32_t cz = az.cell[z];
            const float tz = az.t[z], wz = az.w[z];
            for_each_cell_run(ax, sx, [&](int x, int end, std::int32_t cx) {
                // The two digits are the corner's step in x and in z. Masking with 63 picks one of
                // the 64 table entries.
                const Grad2 g00 = g[lattice_hash(cx, 0, cz, s) & 63], g10 = g[lattice_hash(cx + 1, 0, cz, s) & 63];
                const Grad2 g01 = g[lattice_hash(cx, 0, cz + 1, s) & 63];
                const Grad2 g11 = g[lattice_hash(cx + 1, 0, cz + 1, s) & 63];
                const float* t = ax.t.data();
                const float* w = ax.w.data();
                float* l = layer.data();
                for (int i = x; i < end; ++i) {
                    const float tx = t[i];
                    // Each value is the dot product of a corner's gradient and the sample's offset
                    // from that corner. On a lattice point itself tx and tz are 0, so the layer
                    // adds nothing there.
                    const float n00 = g00.x * tx + g00.z * tz;
                    const float n10 = g10.x * (tx - 1.0f) + g10.z * tz;
                    const float n01 = g01.x * tx + g01.z * (tz - 1.0f);
                    const float n11 = g11.x * (tx - 1.0f) + g11.z * (tz - 1.0f);
                    l[i] = lerp(lerp(n00, n10, w[i]), lerp(n01, n11, w[i]), wz);
                }
            });
            add_layer(sum.data() + static_cast<std::size_t>(z) * sx, layer.data(), sx, amp, params_.absvalue);
        }
        // With spread 160, lacunarity 2 and persist 0.5, the second layer has cells of 80 nodes
        // and half the weight.
        freq *= params_.lacunarity;
        amp *= params_.persist;
    }
    finish(out, sum.data(), n, params_.offset, params_.scale);
}

void Noise::grid_3d(int x0, int y0, int z0, int sx, int sy, int sz, float* out) const {
    const std::size_t n = static_cast<std::size_t>(sx) * sy * sz;
    // The output doubles as the running sum here, so it has to start at zero; finish then works in
    // place.
    for (std::size_t i = 0; i < n; ++i) out[i] = 0.0f;
    std::vector<float> layer(static_cast<std::size_t>(sx));
    const Grad3* g = gradients_3d();
    Axis ax, ay, az;
    double freq = 1.0;
    float amp = 1.0f;
    for (int o = 0; o < params_.octaves; ++o) {
        const std::int32_t s = seed_ + o * 7919;
        fill_axis(ax, x0, sx, freq / params_.spread_x, params_.eased);
        fill_axis(ay, y0, sy, freq / params_.spread_y, params_.eased);
        fill_axis(az, z0, sz, freq / params_.spread_z, params_.eased);
        for (int z = 0; z < sz; ++z) {
            const std::int32_t cz = az.cell[z];
            const float tz = az.t[z], wz = az.w[z];
            for (int y = 0; y < sy; ++y) {
                const std::int32_t cy = ay.cell[y];
                const float ty = ay.t[y], wy = ay.w[y];
                for_each_cell_run(ax, sx, [&](int x, int end, std::int32_t cx) {
                    auto grad = [&](int dx, int dy, int dz) {
                        return g[lattice_hash(cx + dx, cy + dy, cz + dz, s) & 15];
                    };
                    // The letters run through the corners with x fastest, then y, then z: a to d
                    // lie on the near z face of the cell, e to k on the far one.
                    const Grad3 a = grad(0, 0, 0), b = grad(1, 0, 0), c = grad(0, 1, 0), d = grad(1, 1, 0);
                    const Grad3 e = grad(0, 0, 1), f = grad(1, 0, 1), h = grad(0, 1, 1), k = grad(1, 1, 1);
                    // The y and z parts of each corner's dot product are the
                    // same for the whole run.
                    const float ay0 = a.y * ty + a.z * tz, by0 = b.y * ty + b.z * tz;
                    const float cy0 = c.y * (ty - 1) + c.z * tz, dy0 = d.y * (ty - 1) + d.z * tz;
                    const float ey0 = e.y * ty + e.z * (tz - 1), fy0 = f.y * ty + f.z * (tz - 1);
                    const float hy0 = h.y * (ty - 1) + h.z * (tz - 1), ky0 = k.y * (ty - 1) + k.z * (tz - 1);
                    const float* t = ax.t.data();
                    const float* w = ax.w.data();
                    float* l = layer.data();
                    for (int i = x; i < end; ++i) {
                        const float tx = t[i], tx1 = t[i] - 1.0f, wx = w[i];
                        const float x00 = lerp(a.x * tx + ay0, b.x * tx1 + by0, wx);
                        const float x10 = lerp(c.x * tx + cy0, d.x * tx1 + dy0, wx);
                        const float x01 = lerp(e.x * tx + ey0, f.x * tx1 + fy0, wx);
                        const float x11 = lerp(h.x * tx + hy0, k.x * tx1 + ky0, wx);
                        // Blends along y, then z, after the x blends above; wy and wz stay fixed
                        // for the whole row.
                        l[i] = lerp(lerp(x00, x10, wy), lerp(x01, x11, wy), wz);
                    }
                });
                add_layer(out + (static_cast<std::size_t>(z) * sy + y) * sx, layer.data(), sx, amp, params_.absvalue);
            }
        }
        freq *= params_.lacunarity;
        amp *= params_.persist;
    }
    finish(out, out, n, params_.offset, params_.scale);
}

// Going through the grid keeps the arithmetic identical to a bulk evaluation. Each call allocates
// its work arrays, so many neighbouring samples are cheaper as one grid.
float Noise::at_2d(int x, int z) const {
    float v;
    grid_2d(x, z, 1, 1, &v);
    return v;
}

float Noise::at_3d(int x, int y, int z) const {
    float v;
    grid_3d(x, y, z, 1, 1, 1, &v);
    return v;
}

}  // namespace engine
