// The stored block format: what goes in comes out, older versions still
// read, and every kind of damage is reported instead of trusted.

#include <gtest/gtest.h>

#include <zstd.h>

#include <functional>

#include "engine/storage/block_codec.h"
#include "engine/storage/byte_io.h"
#include "engine/storage/crc32.h"
#include "tests/storage/storage_fixture.h"

namespace engine::storage {
namespace {

using testing::decoded_ok;
using testing::sample_block;

TEST(BlockCodecTest, RoundTripKeepsNodesMetadataAndObjects) {
    BlockData empty;
    BlockData full = sample_block(3);
    full.generated = false;
    for (const BlockData& b : {empty, full}) {
        std::string blob = encode_block(b);
        EXPECT_EQ(block_blob_version(blob), kBlockFormatVersion);
        EXPECT_EQ(decoded_ok(blob), b);
    }
}

TEST(BlockCodecTest, CompressesATypicalBlockWell) {
    // 16 KiB of nodes in a few layers should shrink to a small fraction.
    EXPECT_LT(encode_block(sample_block()).size(), 1500u);
}

TEST(BlockCodecTest, VersionOneBlobsStillOpen) {
    BlockData b = sample_block(1);
    BlockData back = decoded_ok(encode_block(b, 1));
    // Version 1 kept neither the save time nor list widths nor light; all
    // else survives.
    EXPECT_EQ(back.timestamp, 0);
    EXPECT_EQ(back.meta.at(node_index(3, 5, 3)).inventory.at("main").width, 0);
    EXPECT_FALSE(back.lit);
    b.timestamp = 0;
    b.meta[node_index(3, 5, 3)].inventory["main"].width = 0;
    b.lit = false;
    EXPECT_EQ(back, b);
}

// A blob around a hand-made payload with a correct checksum, so the damage
// reaches the payload decoder.
std::string blob_around(const std::string& payload) {
    std::string frame(ZSTD_compressBound(payload.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), payload.data(), payload.size(), 1));
    std::string blob = "TVMB";
    put_u8(blob, static_cast<std::uint8_t>(kBlockFormatVersion));
    put_u32(blob, crc32(frame));
    return blob + frame;
}

// A version 2 payload: flags, time, an id table of one name, then nodes.
std::string payload_with_content_id(std::uint16_t id) {
    std::string p;
    put_u8(p, 1);
    put_u64(p, 0);
    put_u16(p, 1);
    put_text(p, "air");
    for (int i = 0; i < kNodesPerBlock; ++i) put_u16(p, i == 77 ? id : 0);
    p.append(2 * kNodesPerBlock, '\0');
    put_u32(p, 0);   // metadata
    put_u32(p, 0);   // objects
    return p;
}

TEST(BlockCodecTest, WellFormedFramesWithImpossibleContentAreCorrupt) {
    EXPECT_TRUE(decode_block(blob_around(payload_with_content_id(0))).ok());
    struct Case {
        const char* what;
        std::string payload;
    } cases[] = {
        {"content id outside the id table", payload_with_content_id(1)},
        {"stray bytes after the block", payload_with_content_id(0) + "x"},
        {"payload cut inside the node arrays", payload_with_content_id(0).substr(0, 5000)},
        {"a huge metadata count", [] {
             std::string p = payload_with_content_id(0);
             p.resize(p.size() - 8);
             put_u32(p, 0xFFFFFFF0u);
             put_u32(p, 0);
             return p;
         }()},
    };
    for (const auto& c : cases) {
        auto r = decode_block(blob_around(c.payload));
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().fault, BlockDecodeFault::corrupt) << c.what << ": " << r.error().message;
    }
}

TEST(BlockCodecTest, DamagedBlobsAreReportedWithTheirFault) {
    const std::string good = encode_block(sample_block());
    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
        BlockDecodeFault fault;
    } cases[] = {
        {"a flipped bit in the data", [](std::string b) { b[b.size() / 2] ^= 0x10; return b; },
         BlockDecodeFault::bad_checksum},
        {"the end cut off", [](std::string b) { return b.substr(0, b.size() - 7); }, BlockDecodeFault::truncated},
        {"only half a header", [](std::string b) { return b.substr(0, 6); }, BlockDecodeFault::truncated},
        {"a version from the future", [](std::string b) { b[4] = 99; return b; }, BlockDecodeFault::unknown_version},
        {"version zero", [](std::string b) { b[4] = 0; return b; }, BlockDecodeFault::unknown_version},
        {"not a block at all", [](std::string) { return std::string("hello, world, not a block"); },
         BlockDecodeFault::bad_magic},
        {"empty", [](std::string) { return std::string(); }, BlockDecodeFault::truncated},
    };
    for (const auto& c : cases) {
        auto r = decode_block(c.damage(good));
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().fault, c.fault) << c.what << ": " << r.error().message;
        EXPECT_FALSE(r.error().message.empty()) << c.what;
    }
}

}  // namespace
}  // namespace engine::storage
