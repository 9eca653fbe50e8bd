#pragma once
// The item registries and the alias table they read through.
//
// A registry read that misses its own keys falls through one alias step. To
// keep that to a single hash lookup, each registry holds an index from every
// name it answers for (its own keys and every alias name) straight to the
// definition. The alias table is a type of its own rather than a bare map so
// that every change to it (and to the registries) keeps those indexes current:
// there is no way to edit an alias behind the index's back.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/item_def.h"
#include "platform/item_stack.h"

namespace tolvane {

class ItemMap;

// Alias name to target item name. Reads look like a const unordered_map.
class AliasTable {
public:
    using Map = std::unordered_map<std::string, std::string>;
    using const_iterator = Map::const_iterator;

    AliasTable() = default;
    ~AliasTable();
    AliasTable(const AliasTable&) = delete;
    AliasTable& operator=(const AliasTable&) = delete;

    const_iterator find(const std::string& name) const { return targets_.find(name); }
    const_iterator begin() const { return targets_.begin(); }
    const_iterator end() const { return targets_.end(); }
    std::size_t count(const std::string& name) const { return targets_.count(name); }
    bool contains(const std::string& name) const { return targets_.count(name) != 0; }
    // The target of `name`; throws std::out_of_range when it is no alias.
    const std::string& at(const std::string& name) const { return targets_.at(name); }
    std::size_t size() const { return targets_.size(); }
    bool empty() const { return targets_.empty(); }

    // Makes `name` an alias of `target`, replacing any earlier target.
    void set(const std::string& name, const std::string& target);
    // Removes the alias; returns how many were removed (0 or 1).
    std::size_t erase(const std::string& name);
    void clear();

private:
    friend class ItemMap;
    // The alias names whose target is `target` (empty when none).
    const std::vector<std::string>& aliases_of(const std::string& target) const;
    void unlink(const std::string& name, const std::string& target);

    Map targets_;
    std::unordered_map<std::string, std::vector<std::string>> by_target_;
    std::vector<ItemMap*> maps_;  // registries whose index reads through this table
};

// A registry keyed by item name whose reads fall through one alias step.
// Writing and iterating see only the real keys.
class ItemMap {
public:
    explicit ItemMap(AliasTable* aliases = nullptr);
    ~ItemMap();
    ItemMap(const ItemMap&) = delete;
    ItemMap& operator=(const ItemMap&) = delete;

    // The definition under `name`, or under its alias target; null when neither.
    // One step only: a target that is itself an alias is not followed.
    ItemDef* find(const std::string& name) const {
        auto it = index_.find(name);
        return it == index_.end() ? nullptr : it->second;
    }
    bool contains_key(const std::string& name) const { return items_.count(name) != 0; }
    void set(const std::string& name, ItemDefPtr def);
    void erase(const std::string& name);
    const std::unordered_map<std::string, ItemDefPtr>& entries() const { return items_; }
    std::size_t size() const { return items_.size(); }

private:
    friend class AliasTable;
    // Recomputes the index entry of `name` from the keys and the alias table.
    void refresh(const std::string& name);
    void rebuild_index();

    AliasTable* aliases_;
    std::unordered_map<std::string, ItemDefPtr> items_;
    std::unordered_map<std::string, ItemDef*> index_;
};

// A registry and its alias table read as item definitions: what the engine
// and item stacks look definitions up in.
class ItemMapDefs final : public ItemDefs {
public:
    ItemMapDefs(const ItemMap& items, const AliasTable& aliases) : items_(items), aliases_(aliases) {}
    const ItemDef* find_item(const std::string& name) const override { return items_.find(name); }
    std::string resolve_alias(const std::string& name) const override {
        if (items_.contains_key(name)) return name;
        auto it = aliases_.find(name);
        return it == aliases_.end() ? name : it->second;
    }
    std::vector<const ItemDef*> all_items() const override {
        std::vector<const ItemDef*> out;
        out.reserve(items_.size());
        for (const auto& [name, def] : items_.entries()) out.push_back(def.get());
        return out;
    }

private:
    const ItemMap& items_;
    const AliasTable& aliases_;
};

}  // namespace tolvane
