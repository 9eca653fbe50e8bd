/*
 * Turns a live block into a storage record and back. On the way out, each distinct content id gets
 * a small local id, its position in the record's name table, and the nodes store that. On the way
 * in, the names are resolved to this run's ids first, and the local ids then index that list.
 * Metadata, static objects and the timestamp travel alongside.
 */
#include "engine/map/block_convert.h"

#include <optional>
#include <unordered_map>

namespace engine {

storage::BlockData block_to_data(const MapBlock& block, const ItemRegistry& ids) {
    storage::BlockData d;
    block_to_data(block, ids, d);
    return d;
}

void block_to_data(const MapBlock& block, const ItemRegistry& ids, storage::BlockData& d) {
    d.id_names.clear();
    const auto& nodes = block.nodes();
    if (const std::optional<content_t> only = block.uniform_content()) {
        // One content (air above the ground, stone below): one name, and
        // every node's local id is 0.
        d.id_names.push_back(ids.name_of(*only));
        d.content.fill(0);
        for (int i = 0; i < NODES_PER_BLOCK; ++i) d.param1[i] = nodes[i].param1;
        for (int i = 0; i < NODES_PER_BLOCK; ++i) d.param2[i] = nodes[i].param2;
    } else {
        // Content id to its position in id_names, numbered in order of first appearance: stone,
        // stone, air, stone is stored as 0, 0, 1, 0 with two names.
        std::unordered_map<content_t, std::uint16_t> local;
        // Blocks are mostly long runs of one node, so the last id is checked
        // before the table; this runs on the game thread at every save.
        content_t last = CONTENT_IGNORE;
        std::uint16_t last_local = 0;
        // A first node that is itself CONTENT_IGNORE would match the starting value of `last` and
        // never get a name, so the flag forces the first lookup.
        bool have_last = false;
        for (int i = 0; i < NODES_PER_BLOCK; ++i) {
            const MapNode n = nodes[i];
            if (!have_last || n.content != last) {
                // The table's size before the push is the index the new name will take; at most
                // one name per node keeps it within 16 bits.
                auto [it, fresh] = local.emplace(n.content, static_cast<std::uint16_t>(d.id_names.size()));
                if (fresh) d.id_names.push_back(ids.name_of(n.content));
                last = n.content;
                last_local = it->second;
                have_last = true;
            }
            d.content[i] = last_local;
            d.param1[i] = n.param1;
            d.param2[i] = n.param2;
        }
    }
    d.meta.clear();
    for (const auto& [index, meta] : block.all_meta()) {
        if (!meta || meta->empty()) continue;
        storage::StoredNodeMeta m;
        m.fields = meta->fields();
        for (const auto& [name, list] : meta->inventory().lists()) {
            storage::StoredInventoryList out;
            out.width = list.width;
            // Empty slots are written as empty strings, so later stacks keep their slot numbers.
            for (const auto& stack : list.slots) out.items.push_back(stack.empty() ? std::string() : stack.to_string());
            m.inventory[name] = std::move(out);
        }
        d.meta[index] = std::move(m);
    }
    d.objects = block.static_objects();
    d.timestamp = block.timestamp();
    d.generated = true;
}

std::unique_ptr<MapBlock> block_from_data(BlockPos pos, const storage::BlockData& data, ItemRegistry& ids) {
    auto block = std::make_unique<MapBlock>(pos);
    std::vector<content_t> global;
    global.reserve(data.id_names.size());
    // Exactly one id is pushed per name, in table order, so a local id indexes both lists alike.
    for (const auto& name : data.id_names) global.push_back(ids.id_of(name));
    auto& nodes = block->nodes();
    for (int i = 0; i < NODES_PER_BLOCK; ++i) {
        const std::uint16_t local = data.content[i];
        const content_t c = local < global.size() ? global[local] : CONTENT_IGNORE;
        nodes[i] = MapNode{c, data.param1[i], data.param2[i]};
    }
    for (const auto& [index, m] : data.meta) {
        if (index < 0 || index >= NODES_PER_BLOCK) continue;
        tolvane::NodeMeta* meta = block->meta(index, &ids);
        for (const auto& [k, v] : m.fields) meta->set_string(k, v);
        for (const auto& [list, inv] : m.inventory) {
            std::vector<tolvane::ItemStack> stacks;
            stacks.reserve(inv.items.size());
            for (const auto& s : inv.items) stacks.push_back(tolvane::ItemStack::parse(s));
            meta->inventory().set_size(list, static_cast<int>(stacks.size()));
            meta->inventory().set_list(list, stacks);
            meta->inventory().set_width(list, inv.width);
        }
    }
    block->static_objects() = data.objects;
    block->set_timestamp(static_cast<std::uint32_t>(data.timestamp));
    // Comes after all the filling above, so that loading alone does not leave the block marked as
    // modified.
    block->set_modified(false);
    return block;
}

}  // namespace engine
