/*
 * Gives item names small numeric ids and keeps, for each id, its node definition and the last
 * lookup result. id_of grows ids_, names_ and node_defs_ together, so an id is an index into both
 * vectors. Definitions are held as plain pointers, so their owner must keep them alive while they
 * are registered here. Each registration passes through changed(), which drops the remembered
 * lookups.
 */
#include "engine/item_registry.h"

namespace engine {

// The order matters: the ids are handed out as 0, 1 and 2 and must match the CONTENT_ constants,
// and name_of falls back on names_[CONTENT_UNKNOWN].
ItemRegistry::ItemRegistry() {
    for (const char* name : {"air", "ignore", "unknown"}) id_of(name);
}

// Ids given out earlier keep their names; only the definitions behind them are looked up again.
void ItemRegistry::set_definitions(const tolvane::ItemDefs* definitions) {
    definitions_ = definitions;
    for (std::size_t id = 0; id < names_.size(); ++id) node_defs_[id] = own_node_def(names_[id]);
    changed();
}

const tolvane::ItemDef* ItemRegistry::own_node_def(const std::string& name) const {
    const tolvane::ItemDef* def = definitions_ ? definitions_->find_item(name) : nullptr;
    // A lookup may follow an alias and answer with another item, so the name is compared as well.
    return def && def->name == name && def->type == tolvane::ItemType::node ? def : nullptr;
}

void ItemRegistry::changed() {
    ++generation_;
    found_.clear();
    found_known_.clear();
}

// Null answers are remembered too, which is why found_known_ exists beside found_. An id never
// given out is looked up as "unknown" and not remembered.
const tolvane::ItemDef* ItemRegistry::find_item_by_id_slow(content_t id) const {
    if (id >= names_.size()) return find_item(name_of(id));
    if (found_.size() < names_.size()) {
        found_.resize(names_.size(), nullptr);
        found_known_.resize(names_.size(), 0);
    }
    found_[id] = find_item(names_[id]);
    found_known_[id] = 1;
    return found_[id];
}

void ItemRegistry::register_item_raw(const tolvane::ItemDefPtr& def) {
    if (!def) return;
    changed();
    if (def->type == tolvane::ItemType::node) {
        content_t id = id_of(def->name);
        // Set directly from `def`, so the entry is right even if the store does not list the item
        // yet.
        if (id < node_defs_.size()) node_defs_[id] = def.get();
    } else if (auto id = find_id(def->name); id && *id < node_defs_.size()) {
        node_defs_[*id] = nullptr;   // the name stopped being a node
    }
}

void ItemRegistry::register_alias_raw(const std::string&, const std::string&) { changed(); }

void ItemRegistry::unregister_alias_raw(const std::string&) { changed(); }

const tolvane::ItemDef* ItemRegistry::find_item(const std::string& name) const {
    return definitions_ ? definitions_->find_item(name) : nullptr;
}

std::string ItemRegistry::resolve_alias(const std::string& name) const {
    return definitions_ ? definitions_->resolve_alias(name) : name;
}

std::vector<const tolvane::ItemDef*> ItemRegistry::all_items() const {
    return definitions_ ? definitions_->all_items() : std::vector<const tolvane::ItemDef*>{};
}

content_t ItemRegistry::id_of(const std::string& name) {
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    // Checked before the cast: id 65536 would wrap to 0, which is air.
    if (names_.size() >= 65536) return CONTENT_UNKNOWN;
    const auto id = static_cast<content_t>(names_.size());
    ids_.emplace(name, id);
    names_.push_back(name);
    node_defs_.push_back(own_node_def(name));
    return id;
}

std::optional<content_t> ItemRegistry::find_id(const std::string& name) const {
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    return std::nullopt;
}

const std::string& ItemRegistry::name_of(content_t id) const {
    return id < names_.size() ? names_[id] : names_[CONTENT_UNKNOWN];
}

}  // namespace engine
