/*
 * Turns a list of stored objects into one byte string and back, and condenses such a list into a
 * number for spotting changes. The string is a version byte, a count and the records end to end.
 * Fields carry no tags, so the record writer and the record reader must go through them in the
 * same order, and a change of layout needs a new version value.
 */
#include "engine/objects/stored_object.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "engine/storage/byte_io.h"

namespace engine::objects {

namespace {

constexpr std::uint8_t kVersion = 1;

using engine::storage::ByteReader;
using engine::storage::put_f64;
using engine::storage::put_text;
using engine::storage::put_u32;

}  // namespace

void put_stored_object(std::string& out, const StoredObject& o) {
    put_text(out, o.kind);
    put_f64(out, o.pos.x);
    put_f64(out, o.pos.y);
    put_f64(out, o.pos.z);
    put_text(out, o.staticdata);
}

StoredObject read_stored_object(ByteReader& r) {
    StoredObject o;
    o.kind = r.text();
    o.pos.x = r.f64();
    o.pos.y = r.f64();
    o.pos.z = r.f64();
    o.staticdata = r.text();
    return o;
}

std::string serialize_stored_objects(const std::vector<StoredObject>& objects) {
    std::string out;
    out.push_back(static_cast<char>(kVersion));
    put_u32(out, static_cast<std::uint32_t>(objects.size()));
    for (const auto& o : objects) put_stored_object(out, o);
    return out;
}

std::optional<std::vector<StoredObject>> deserialize_stored_objects(std::string_view bytes) {
    if (bytes.empty() || static_cast<std::uint8_t>(bytes[0]) != kVersion) return std::nullopt;
    ByteReader r(bytes);
    r.at = 1;
    const std::uint32_t count = r.u32();
    // Each record takes at least 32 bytes; a larger count is corrupt.
    if (!r.ok || count > (bytes.size() - r.at) / 32) return std::nullopt;
    std::vector<StoredObject> objects;
    // The check above ties count to the bytes really present, so a corrupt header cannot ask for a
    // huge allocation here.
    objects.reserve(count);
    for (std::uint32_t i = 0; i < count && r.ok; ++i) {
        StoredObject o = read_stored_object(r);
        if (!std::isfinite(o.pos.x) || !std::isfinite(o.pos.y) || !std::isfinite(o.pos.z)) return std::nullopt;
        objects.push_back(std::move(o));
    }
    // Catches a record cut short in the loop, and bytes left over after the last one.
    if (!r.ok || r.at != bytes.size()) return std::nullopt;
    return objects;
}

std::uint64_t stored_objects_signature(const std::vector<StoredObject>& objects) {
    if (objects.empty()) return 0;
    std::string bytes;
    put_u32(bytes, static_cast<std::uint32_t>(objects.size()));
    for (const auto& o : objects) {
        put_text(bytes, o.kind);
        put_text(bytes, o.staticdata);
    }
    // Setting the lowest bit keeps the result from being 0, which is reserved for an empty list:
    // hashes 6 and 7 both give 7. std::hash promises equal results only within one run of the
    // program.
    return std::hash<std::string>()(bytes) | 1;
}

}  // namespace engine::objects
