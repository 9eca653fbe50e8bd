#pragma once
// The saved form of an inactive object: its kind, where it was, and the text
// its entity's get_staticdata() returned. Storage keeps these per map block.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "engine/objects/platform_names.h"

namespace engine::storage {
struct ByteReader;
}

namespace engine::objects {

struct StoredObject {
    std::string kind;         // entity kind name
    Pos pos;                  // position when it was deactivated
    std::string staticdata;   // handed back to on_activate untouched

    friend bool operator==(const StoredObject& a, const StoredObject& b) {
        return a.kind == b.kind && a.pos == b.pos && a.staticdata == b.staticdata;
    }
};

// One record as the storage formats hold it: kind and static data
// length-prefixed, the position as three doubles. Reading past the end turns
// the reader's `ok` false; positions are given as they stand.
void put_stored_object(std::string& out, const StoredObject& o);
StoredObject read_stored_object(engine::storage::ByteReader& r);

// A byte string holding a block's records (version, count, then each record
// with length-prefixed texts). Any bytes may appear in the texts.
std::string serialize_stored_objects(const std::vector<StoredObject>& objects);
// Reads it back; nothing when the bytes are not such a string (truncated,
// wrong version, lengths out of range, trailing bytes).
std::optional<std::vector<StoredObject>> deserialize_stored_objects(std::string_view bytes);

// What decides whether a block's objects need writing again: their kinds and
// static data in order, not their positions. An object moving inside its
// block does not make the block worth a periodic write; one that enters,
// leaves, appears, goes or changes its data does. 0 for no records.
std::uint64_t stored_objects_signature(const std::vector<StoredObject>& objects);

}  // namespace engine::objects
