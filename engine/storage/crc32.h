#pragma once
// CRC-32 (the IEEE polynomial, as in zlib and PNG) guarding stored block blobs.

#include <cstdint>
#include <string_view>

namespace engine::storage {

std::uint32_t crc32(std::string_view bytes, std::uint32_t previous = 0);

}  // namespace engine::storage
