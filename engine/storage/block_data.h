#pragma once
// A map block as storage sees it: plain arrays and records, independent of
// the live map's classes, so the codec and the databases can be tested and
// versioned on their own.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/objects/stored_object.h"

namespace engine::storage {

constexpr int kNodesPerBlock = 16 * 16 * 16;

// Index of a node inside its block: x + 16 y + 256 z, each 0..15.
constexpr int node_index(int x, int y, int z) { return x + 16 * y + 256 * z; }

// One inventory list of node metadata, its slots as item strings ("" empty).
struct StoredInventoryList {
    int width = 0;
    std::vector<std::string> items;
    friend bool operator==(const StoredInventoryList&, const StoredInventoryList&) = default;
};

// A node's metadata: text fields and named inventory lists.
struct StoredNodeMeta {
    std::map<std::string, std::string> fields;
    std::map<std::string, StoredInventoryList> inventory;
    friend bool operator==(const StoredNodeMeta&, const StoredNodeMeta&) = default;
};

struct BlockData {
    // Content ids index `id_names`; the table is per block, so a world keeps
    // working when packages come and go and ids are never shared globally.
    std::array<std::uint16_t, kNodesPerBlock> content{};
    std::array<std::uint8_t, kNodesPerBlock> param1{};
    std::array<std::uint8_t, kNodesPerBlock> param2{};
    std::vector<std::string> id_names{"air"};
    std::map<int, StoredNodeMeta> meta;           // by node index
    std::vector<engine::objects::StoredObject> objects;   // inactive objects stored with the block
    std::int64_t timestamp = 0;                   // the game time in whole seconds when saved; 0 unknown
    bool generated = true;                        // false: placeholder the generator has not filled
    bool lit = true;                              // false: saved before param1 held light; lit on loading

    friend bool operator==(const BlockData&, const BlockData&) = default;

    // Node name at an index (unknown ids read as "ignore").
    const std::string& name_at(int index) const;
    // Sets a node, adding its name to the id table when new.
    void set_node(int index, const std::string& name, std::uint8_t p1 = 0, std::uint8_t p2 = 0);
};

}  // namespace engine::storage
