#pragma once
// The stored form of a map block: a short header (magic "TVMB", format
// version, CRC-32 of the rest) followed by a zstd frame holding the block.
// Every format version ever written keeps its decoder, so old worlds open.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/block_data.h"
#include "platform/result.h"

namespace engine::storage {

// The version new blobs are written in.
constexpr int kBlockFormatVersion = 2;
// The oldest version still read.
constexpr int kOldestBlockFormatVersion = 1;

enum class BlockDecodeFault { bad_magic, unknown_version, bad_checksum, truncated, corrupt };

struct BlockDecodeError {
    BlockDecodeFault fault;
    std::string message;   // what is wrong, for the log line that names the block
};

// Serializes and compresses a block. `version` exists so tests can write the
// older formats that worlds on disk may still hold; the server always writes
// kBlockFormatVersion. zstd level 3 is the library's balanced default.
std::string encode_block(const BlockData& block, int version = kBlockFormatVersion, int zstd_level = 3);

// Reads a blob back. Never throws; any fault comes back as an error.
tolvane::Result<BlockData, BlockDecodeError> decode_block(std::string_view blob);

// The version field of a blob, or -1 when it has no valid header.
int block_blob_version(std::string_view blob);

}  // namespace engine::storage
