/*
 * Computes the checksum one byte at a time with a 256-entry table built at compile time from the
 * bit-reversed polynomial.
 */
#include "engine/storage/crc32.h"

#include <array>

namespace engine::storage {

namespace {

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = make_table();

}  // namespace

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous) {
    // This undoes the final XOR of an earlier call, so crc32(b, crc32(a)) equals the checksum of a
    // followed by b.
    std::uint32_t c = previous ^ 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = kTable[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

}  // namespace engine::storage
