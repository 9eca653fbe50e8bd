#pragma once
// The engine's view of the item definitions: the game's registries (read
// through tolvane::ItemDefs, the one store of definitions) and the table of
// content ids that map blocks store instead of names, with the node
// definition of each id. The core tells it of every registration through
// RawItemRegistry, so the per-id answers stay current.
//
// Content ids are handed out per server run in order of first use. Ids 0, 1
// and 2 are fixed: "air" (so a zeroed block is air), "ignore" and "unknown".
// A name read back from the world that no package registers keeps an id of its
// own, so the world keeps the name; its definition is the unknown node's.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host.h"

namespace engine {

using content_t = std::uint16_t;
constexpr content_t CONTENT_AIR = 0;
constexpr content_t CONTENT_IGNORE = 1;
constexpr content_t CONTENT_UNKNOWN = 2;

class ItemRegistry : public tolvane::RawItemRegistry, public tolvane::ItemDefs {
public:
    ItemRegistry();
    // Where definitions are looked up (the game's); none: every name is unknown.
    void set_definitions(const tolvane::ItemDefs* definitions);

    // RawItemRegistry
    void register_item_raw(const tolvane::ItemDefPtr& def) override;
    void register_alias_raw(const std::string& name, const std::string& target) override;
    void unregister_alias_raw(const std::string& name) override;

    // ItemDefs
    const tolvane::ItemDef* find_item(const std::string& name) const override;
    std::string resolve_alias(const std::string& name) const override;
    std::vector<const tolvane::ItemDef*> all_items() const override;

    // Content ids. id_of gives the id of a name, making one when it is new
    // (aliases are not followed: a map stores real names). Fails only when
    // all 65536 ids are taken, then answers CONTENT_UNKNOWN.
    content_t id_of(const std::string& name);
    // The id of a name if it has one.
    std::optional<content_t> find_id(const std::string& name) const;
    const std::string& name_of(content_t id) const;   // "unknown" for an id never given out
    // The same as a Node carries it: a copy of an interned name, no text built.
    const tolvane::NodeName& node_name(content_t id) const {
        return id < names_.size() ? names_[id] : names_[CONTENT_UNKNOWN];
    }
    std::size_t id_count() const { return names_.size(); }

    // The node definition behind an id: null for names without a node
    // definition (unknown nodes). Kept in step with registration.
    const tolvane::ItemDef* node_def(content_t id) const {
        return id < node_defs_.size() ? node_defs_[id] : nullptr;
    }

    // find_item(name_of(id)), remembered per id until the registry changes:
    // what a node read by id finds without building the name.
    const tolvane::ItemDef* find_item_by_id(content_t id) const {
        if (id < found_.size() && found_known_[id]) return found_[id];
        return find_item_by_id_slow(id);
    }
    // Changes whenever an item or alias is registered (caches compare it).
    std::uint64_t generation() const { return generation_; }

private:
    const tolvane::ItemDef* find_item_by_id_slow(content_t id) const;
    void changed();
    // The node definition registered under exactly `name` (no alias), or null.
    const tolvane::ItemDef* own_node_def(const std::string& name) const;

    const tolvane::ItemDefs* definitions_ = nullptr;
    std::unordered_map<std::string, content_t> ids_;
    std::vector<tolvane::NodeName> names_;
    std::vector<const tolvane::ItemDef*> node_defs_;
    std::uint64_t generation_ = 0;
    mutable std::vector<const tolvane::ItemDef*> found_;
    mutable std::vector<std::uint8_t> found_known_;
};

}  // namespace engine
