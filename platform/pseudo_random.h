#pragma once
// A seeded pseudo-random generator (PCG32): the same seed gives the same
// sequence on every machine and in every build, so map generation and the
// game's on-generated hooks make the same world from the same seed.
//
//     tolvane::PseudoRandom pr(seed + 9324342);
//     int x = pr.next(minp.x, maxp.x);   // minp.x .. maxp.x, both included

#include <cstdint>

namespace tolvane {

class PseudoRandom {
public:
    explicit PseudoRandom(std::uint64_t seed) {
        state_ = 0;
        next_u32();
        state_ += seed;
        next_u32();
    }

    // Uniform over all 32-bit numbers.
    std::uint32_t next_u32() {
        const std::uint64_t old = state_;
        state_ = old * 6364136223846793005ull + kIncrement;
        const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rot = static_cast<std::uint32_t>(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((-rot) & 31u));
    }

    // A whole number from a to b, both included (a and b may come in either order).
    int next(int a, int b) {
        if (a > b) {
            const int t = a;
            a = b;
            b = t;
        }
        const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1;
        // Rejection keeps every value equally likely.
        const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % span);
        std::uint64_t r;
        do r = next_u32();
        while (span < (std::uint64_t{1} << 32) && r >= limit);
        return static_cast<int>(a + static_cast<std::int64_t>(r % span));
    }

    // A number in [0, 1).
    double next_unit() { return next_u32() * (1.0 / 4294967296.0); }

private:
    static constexpr std::uint64_t kIncrement = 1442695040888963407ull;
    std::uint64_t state_;
};

}  // namespace tolvane
