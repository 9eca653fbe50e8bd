/*
 * Reads and changes single nodes through the block's own name table.
 */
#include "engine/storage/block_data.h"

namespace engine::storage {

const std::string& BlockData::name_at(int index) const {
    // Static, so that the returned reference outlives the call.
    static const std::string ignore = "ignore";
    std::uint16_t id = content[static_cast<std::size_t>(index)];
    return id < id_names.size() ? id_names[id] : ignore;
}

void BlockData::set_node(int index, const std::string& name, std::uint8_t p1, std::uint8_t p2) {
    // A linear search; a new name gets the next id, so the first one added after "air" becomes 1.
    std::uint16_t id = 0;
    for (; id < id_names.size(); ++id)
        if (id_names[id] == name) break;
    if (id == id_names.size()) id_names.push_back(name);
    auto i = static_cast<std::size_t>(index);
    content[i] = id;
    param1[i] = p1;
    param2[i] = p2;
}

}  // namespace engine::storage
