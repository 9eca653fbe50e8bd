#include "engine/objects/stored_object.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tolvane {

namespace {

constexpr std::uint8_t kVersion = 1;

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_f64(std::string& out, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_text(std::string& out, const std::string& s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

struct Reader {
    std::string_view in;
    std::size_t at = 0;
    bool ok = true;

    bool need(std::size_t n) {
        if (!ok || in.size() - at < n) ok = false;
        return ok;
    }
    std::uint32_t u32() {
        if (!need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    double f64() {
        if (!need(8)) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
        at += 8;
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    std::string text() {
        const std::uint32_t n = u32();
        if (!need(n)) return {};
        std::string s(in.substr(at, n));
        at += n;
        return s;
    }
};

}  // namespace

std::string serialize_stored_objects(const std::vector<StoredObject>& objects) {
    std::string out;
    out.push_back(static_cast<char>(kVersion));
    put_u32(out, static_cast<std::uint32_t>(objects.size()));
    for (const auto& o : objects) {
        put_text(out, o.kind);
        put_f64(out, o.pos.x);
        put_f64(out, o.pos.y);
        put_f64(out, o.pos.z);
        put_text(out, o.staticdata);
    }
    return out;
}

std::optional<std::vector<StoredObject>> deserialize_stored_objects(std::string_view bytes) {
    if (bytes.empty() || static_cast<std::uint8_t>(bytes[0]) != kVersion) return std::nullopt;
    Reader r{bytes, 1};
    const std::uint32_t count = r.u32();
    // Each record takes at least 32 bytes; a larger count is corrupt.
    if (!r.ok || count > (bytes.size() - r.at) / 32) return std::nullopt;
    std::vector<StoredObject> objects;
    objects.reserve(count);
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        StoredObject o;
        o.kind = r.text();
        o.pos.x = r.f64();
        o.pos.y = r.f64();
        o.pos.z = r.f64();
        o.staticdata = r.text();
        if (!std::isfinite(o.pos.x) || !std::isfinite(o.pos.y) || !std::isfinite(o.pos.z)) return std::nullopt;
        objects.push_back(std::move(o));
    }
    if (!r.ok || r.at != bytes.size()) return std::nullopt;
    return objects;
}

}  // namespace tolvane
