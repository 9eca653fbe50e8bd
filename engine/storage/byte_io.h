/*
 * Appends fixed-width integers, doubles and length-prefixed texts to a string and takes them back
 * in the same order. Bytes are built by shifting, so the layout does not depend on the machine's
 * own byte order. ByteReader moves `at` forward only after need() has confirmed the bytes are
 * there.
 */
#pragma once
// Little-endian writing and bounds-checked reading of the storage formats.
// A Reader that runs past its input turns `ok` false and yields zeros, so a
// decoder checks once at the end instead of after every field.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace engine::storage {

inline void put_u8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }
inline void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}
inline void put_u32(std::string& out, std::uint32_t v) {
    // 0x12345678 goes out as 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
inline void put_u64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// The double travels as its 64-bit pattern, so no digits are lost on the way.
inline void put_f64(std::string& out, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    put_u64(out, v);
}
// "abc" becomes 03 00 00 00 and the three letters, 7 bytes in all. An empty text still takes 4,
// which the count checks of the block decoder rely on.
inline void put_text(std::string& out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

struct ByteReader {
    std::string_view in;
    std::size_t at = 0;
    bool ok = true;

    explicit ByteReader(std::string_view bytes) : in(bytes) {}

    bool need(std::size_t n) {
        // Subtracting cannot wrap, as `at` never passes the end, whereas adding a huge `n` to `at`
        // could. With 10 bytes and `at` 8, a request for 4 fails, and so does every later one,
        // even for a single byte.
        if (!ok || in.size() - at < n) ok = false;
        return ok;
    }
    std::size_t remaining() const { return in.size() - at; }
    bool at_end() const { return at == in.size(); }

    std::uint8_t u8() {
        if (!need(1)) return 0;
        return static_cast<std::uint8_t>(in[at++]);
    }
    std::uint16_t u16() {
        if (!need(2)) return 0;
        std::uint16_t v = static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) |
                                                     (static_cast<unsigned char>(in[at + 1]) << 8));
        at += 2;
        return v;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    std::uint64_t u64() {
        if (!need(8)) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
        at += 8;
        return v;
    }
    double f64() {
        std::uint64_t v = u64();
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    // A length-prefixed text; a length beyond the input fails the reader
    // before anything is allocated.
    std::string text() {
        std::uint32_t n = u32();
        if (!need(n)) return {};
        std::string s(in.substr(at, n));
        at += n;
        return s;
    }
    // The result points into the input and is valid only as long as that is.
    std::string_view bytes(std::size_t n) {
        if (!need(n)) return {};
        std::string_view s = in.substr(at, n);
        at += n;
        return s;
    }
};

}  // namespace engine::storage
