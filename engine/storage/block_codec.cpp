/*
 * Turns a BlockData into a compressed blob and back. Encoding lays the block out as a flat
 * payload, compresses it behind room left for the header, and fills the header in afterwards
 * because the checksum is taken over the compressed bytes. Decoding goes the other way and refuses
 * at the first step that does not fit: header, version, checksum, declared size, decompression,
 * then the payload itself. write_payload and read_payload must agree field by field for each
 * version, since the payload holds just values and counts in a fixed order, with no tags to find a
 * field by.
 */
#include "engine/storage/block_codec.h"

#include <zstd.h>

#include <set>

#include "engine/storage/byte_io.h"
#include "engine/storage/crc32.h"

namespace engine::storage {

namespace {

using engine::objects::put_stored_object;
using engine::objects::read_stored_object;

constexpr std::string_view kMagic = "TVMB";
// The magic takes offsets 0 to 3, the version byte offset 4 and the checksum 5 to 8, so the zstd
// frame starts at offset 9.
constexpr std::size_t kHeaderSize = 4 + 1 + 4;   // magic, version, CRC-32
// A decoded block is about 16 KiB of nodes plus metadata and objects; a frame
// claiming more than this is not a block, whatever its checksum says.
constexpr unsigned long long kMaxPayload = 64ull << 20;

// Version 1: the first release. No flags, no save time, inventory lists
// without a width.
// Version 2: a flags byte (bit 0: generated, bit 1: param1 holds light; a
// blob without it was saved before light was kept) and the save time after
// the version, and a width for every inventory list.
void write_payload(std::string& out, const BlockData& b, int version) {
    if (version >= 2) {
        // A block that is generated but not lit gets flags 1, one that is both gets 3. The reader
        // masks the two bits one by one and ignores the others.
        put_u8(out, static_cast<std::uint8_t>((b.generated ? 1 : 0) | (b.lit ? 2 : 0)));
        put_u64(out, static_cast<std::uint64_t>(b.timestamp));
    }
    // The name table goes before the node arrays so that the reader knows how many names there are
    // and can check each content id as it arrives.
    put_u16(out, static_cast<std::uint16_t>(b.id_names.size()));
    for (const auto& name : b.id_names) put_text(out, name);
    // The three node arrays have no count in front, as their length is fixed: 4096 ids of two
    // bytes, then 4096 bytes each of param1 and param2.
    for (auto id : b.content) put_u16(out, id);
    out.append(reinterpret_cast<const char*>(b.param1.data()), b.param1.size());
    out.append(reinterpret_cast<const char*>(b.param2.data()), b.param2.size());

    // From here on every collection is preceded by its 32-bit count. The maps are walked in key
    // order, so the same metadata gives the same bytes whatever order it was filled in.
    put_u32(out, static_cast<std::uint32_t>(b.meta.size()));
    for (const auto& [index, meta] : b.meta) {
        put_u16(out, static_cast<std::uint16_t>(index));
        put_u32(out, static_cast<std::uint32_t>(meta.fields.size()));
        for (const auto& [key, value] : meta.fields) {
            put_text(out, key);
            put_text(out, value);
        }
        put_u32(out, static_cast<std::uint32_t>(meta.inventory.size()));
        for (const auto& [name, list] : meta.inventory) {
            put_text(out, name);
            if (version >= 2) put_u32(out, static_cast<std::uint32_t>(list.width));
            put_u32(out, static_cast<std::uint32_t>(list.items.size()));
            for (const auto& item : list.items) put_text(out, item);
        }
    }

    put_u32(out, static_cast<std::uint32_t>(b.objects.size()));
    for (const auto& obj : b.objects) put_stored_object(out, obj);
}

BlockDecodeError corrupt(std::string message) { return {BlockDecodeFault::corrupt, std::move(message)}; }

// Counts read from the blob are checked against what is left of it (every
// entry takes at least 4 bytes) before anything is reserved.
bool plausible_count(const ByteReader& r, std::uint32_t n) { return n <= r.remaining() / 4; }

tolvane::Result<BlockData, BlockDecodeError> read_payload(std::string_view payload, int version) {
    ByteReader r(payload);
    BlockData b;
    // BlockData starts out lit, so the flag has to be cleared for version 1; `generated` and
    // `timestamp` simply keep their defaults, true and 0.
    b.lit = false;   // version 1 knew no light
    if (version >= 2) {
        std::uint8_t flags = r.u8();
        b.generated = (flags & 1) != 0;
        b.lit = (flags & 2) != 0;
        b.timestamp = static_cast<std::int64_t>(r.u64());
    }
    std::uint16_t id_count = r.u16();
    if (!r.ok || id_count == 0) return corrupt("empty content id table");
    // A new BlockData already holds "air" as its first name. Left in place, it would shift every
    // stored id by one.
    b.id_names.clear();
    b.id_names.reserve(id_count);
    for (std::uint16_t i = 0; i < id_count && r.ok; ++i) b.id_names.push_back(r.text());
    for (auto& id : b.content) {
        id = r.u16();
        // Past the end of the input the reader gives zeros, so an id is judged only while `ok`
        // holds; a short array is reported after param2 instead.
        if (r.ok && id >= id_count) return corrupt("content id " + std::to_string(id) + " outside the id table");
    }
    std::string_view p1 = r.bytes(kNodesPerBlock);
    std::string_view p2 = r.bytes(kNodesPerBlock);
    if (!r.ok) return corrupt("node arrays cut short");
    std::copy(p1.begin(), p1.end(), reinterpret_cast<char*>(b.param1.data()));
    std::copy(p2.begin(), p2.end(), reinterpret_cast<char*>(b.param2.data()));

    std::uint32_t meta_count = r.u32();
    if (!plausible_count(r, meta_count)) return corrupt("metadata count out of range");
    for (std::uint32_t m = 0; m < meta_count && r.ok; ++m) {
        int index = r.u16();
        if (index >= kNodesPerBlock) return corrupt("metadata node index out of range");
        // Without this check the second entry would be merged into the first through
        // b.meta[index].
        if (b.meta.count(index)) return corrupt("metadata stored twice for one node");
        StoredNodeMeta& meta = b.meta[index];
        std::uint32_t fields = r.u32();
        if (!plausible_count(r, fields)) return corrupt("metadata field count out of range");
        for (std::uint32_t f = 0; f < fields && r.ok; ++f) {
            std::string key = r.text();
            // The right side of the assignment is evaluated first, so the value is read before the
            // key is moved. Should a key be repeated, the last value stays.
            meta.fields[std::move(key)] = r.text();
        }
        std::uint32_t lists = r.u32();
        if (!plausible_count(r, lists)) return corrupt("inventory list count out of range");
        for (std::uint32_t l = 0; l < lists && r.ok; ++l) {
            std::string name = r.text();
            StoredInventoryList list;
            // Lists of version 1 keep the default width of 0.
            if (version >= 2) list.width = static_cast<int>(r.u32());
            std::uint32_t slots = r.u32();
            if (!plausible_count(r, slots)) return corrupt("inventory slot count out of range");
            list.items.reserve(slots);
            for (std::uint32_t s = 0; s < slots && r.ok; ++s) list.items.push_back(r.text());
            meta.inventory[std::move(name)] = std::move(list);
        }
    }

    std::uint32_t object_count = r.u32();
    if (!plausible_count(r, object_count)) return corrupt("object count out of range");
    b.objects.reserve(object_count);
    for (std::uint32_t o = 0; o < object_count && r.ok; ++o) b.objects.push_back(read_stored_object(r));
    // Asked before at_end(), because a failed reader stops short of the end and would otherwise be
    // reported as having stray bytes.
    if (!r.ok) return corrupt("block data cut short");
    if (!r.at_end()) return corrupt(std::to_string(r.remaining()) + " stray bytes after the block data");
    return b;
}

}  // namespace

std::string encode_block(const BlockData& block, int version, int zstd_level) {
    // A version outside the known range, such as 0 or 9, falls back to the current one instead of
    // failing.
    if (version < kOldestBlockFormatVersion || version > kBlockFormatVersion) version = kBlockFormatVersion;
    std::string payload;
    payload.reserve(kNodesPerBlock * 4 + 256);
    write_payload(payload, block, version);

    // The frame is compressed straight into its final place behind the header, which saves a copy;
    // the unused rest of the bound is cut off below.
    std::string out(kHeaderSize + ZSTD_compressBound(payload.size()), '\0');
    std::size_t n = ZSTD_compress(out.data() + kHeaderSize, out.size() - kHeaderSize, payload.data(),
                                  payload.size(), zstd_level);
    // Compressing into a buffer of the bound's size cannot fail for lack of
    // room; any other failure would be a broken library.
    if (ZSTD_isError(n)) return {};
    out.resize(kHeaderSize + n);
    out.replace(0, 4, kMagic);
    out[4] = static_cast<char>(version);
    std::uint32_t crc = crc32(std::string_view(out).substr(kHeaderSize));
    // Low byte first, as ByteReader::u32() expects it in decode_block.
    for (int i = 0; i < 4; ++i) out[5 + i] = static_cast<char>((crc >> (8 * i)) & 0xff);
    return out;
}

// Looks at the size and the magic only, so it also returns version numbers that decode_block
// refuses, and does not notice a damaged frame.
int block_blob_version(std::string_view blob) {
    if (blob.size() < kHeaderSize || blob.substr(0, 4) != kMagic) return -1;
    return static_cast<unsigned char>(blob[4]);
}

tolvane::Result<BlockData, BlockDecodeError> decode_block(std::string_view blob) {
    if (blob.size() < kHeaderSize) {
        // A short blob is compared with as much of the magic as it has: "TV" or an empty blob
        // counts as truncated, "abc" as something that is not a block.
        if (kMagic.substr(0, std::min(blob.size(), kMagic.size())) == blob.substr(0, std::min(blob.size(), kMagic.size())))
            return BlockDecodeError{BlockDecodeFault::truncated, "blob of " + std::to_string(blob.size()) + " bytes is shorter than its header"};
        return BlockDecodeError{BlockDecodeFault::bad_magic, "not a map block (bad magic)"};
    }
    if (blob.substr(0, 4) != kMagic) return BlockDecodeError{BlockDecodeFault::bad_magic, "not a map block (bad magic)"};
    int version = static_cast<unsigned char>(blob[4]);
    if (version < kOldestBlockFormatVersion || version > kBlockFormatVersion)
        return BlockDecodeError{BlockDecodeFault::unknown_version,
                                "unknown block format version " + std::to_string(version) + " (this server reads " +
                                    std::to_string(kOldestBlockFormatVersion) + " to " +
                                    std::to_string(kBlockFormatVersion) + ")"};
    ByteReader header(blob.substr(5, 4));
    std::uint32_t stored_crc = header.u32();
    std::string_view frame = blob.substr(kHeaderSize);
    if (crc32(frame) != stored_crc) {
        // A frame that zstd sees as incomplete was cut off, not altered.
        unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
        // The declared size needs only the frame's header, while this call has to follow the frame
        // to its end. A readable header without a reachable end is what a cut leaves behind.
        std::size_t frame_size = ZSTD_findFrameCompressedSize(frame.data(), frame.size());
        if (declared != ZSTD_CONTENTSIZE_ERROR && ZSTD_isError(frame_size))
            return BlockDecodeError{BlockDecodeFault::truncated, "block blob is truncated (checksum mismatch)"};
        return BlockDecodeError{BlockDecodeFault::bad_checksum, "block blob checksum mismatch"};
    }
    unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    // The size comes from the blob and decides the allocation below, so it is limited before any
    // memory is taken.
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > kMaxPayload)
        return corrupt("compressed frame has no usable content size");
    std::string payload(static_cast<std::size_t>(size), '\0');
    std::size_t n = ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size());
    if (ZSTD_isError(n)) return corrupt(std::string("decompression failed: ") + ZSTD_getErrorName(n));
    if (n != payload.size()) return corrupt("decompressed size differs from the frame header");
    return read_payload(payload, version);
}

}  // namespace engine::storage
