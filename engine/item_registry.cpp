#include "engine/item_registry.h"

namespace engine {

ItemRegistry::ItemRegistry() {
    for (const char* name : {"air", "ignore", "unknown"}) id_of(name);
}

void ItemRegistry::changed() {
    ++generation_;
    found_.clear();
    found_known_.clear();
}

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
    items_[def->name] = def;
    if (def->type == tolvane::ItemType::node) {
        content_t id = id_of(def->name);
        if (id < node_defs_.size()) node_defs_[id] = def.get();
    } else if (auto id = find_id(def->name); id && *id < node_defs_.size()) {
        node_defs_[*id] = nullptr;   // the name stopped being a node
    }
}

void ItemRegistry::register_alias_raw(const std::string& name, const std::string& target) {
    aliases_[name] = target;
    changed();
}

void ItemRegistry::unregister_alias_raw(const std::string& name) {
    aliases_.erase(name);
    changed();
}

const tolvane::ItemDef* ItemRegistry::find_item(const std::string& name) const {
    if (auto it = items_.find(name); it != items_.end()) return it->second.get();
    if (auto a = aliases_.find(name); a != aliases_.end()) {
        if (auto it = items_.find(a->second); it != items_.end()) return it->second.get();
    }
    return nullptr;
}

std::string ItemRegistry::resolve_alias(const std::string& name) const {
    if (items_.count(name)) return name;
    if (auto a = aliases_.find(name); a != aliases_.end()) return a->second;
    return name;
}

content_t ItemRegistry::id_of(const std::string& name) {
    if (auto it = ids_.find(name); it != ids_.end()) return it->second;
    if (names_.size() >= 65536) return CONTENT_UNKNOWN;
    const auto id = static_cast<content_t>(names_.size());
    ids_.emplace(name, id);
    names_.push_back(name);
    const tolvane::ItemDef* def = nullptr;
    if (auto it = items_.find(name); it != items_.end() && it->second->type == tolvane::ItemType::node)
        def = it->second.get();
    node_defs_.push_back(def);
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
