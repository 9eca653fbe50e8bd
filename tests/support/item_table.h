#pragma once
// Item definitions kept by the test itself, for engine parts tested without a
// game: the store an engine::ItemRegistry reads, told of each change as the
// core tells it.
//
//     engine::ItemRegistry ids;
//     test::ItemTable defs{ids};
//     defs.add(stone_def);                 // ids now knows "test:stone" as a node
//     defs.alias("old:stone", "test:stone");

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/item_registry.h"
#include "platform/item_def.h"

namespace test {

class ItemTable final : public tolvane::ItemDefs {
public:
    explicit ItemTable(engine::ItemRegistry& ids) : ids_(ids) { ids_.set_definitions(this); }
    ~ItemTable() override { ids_.set_definitions(nullptr); }
    ItemTable(const ItemTable&) = delete;
    ItemTable& operator=(const ItemTable&) = delete;

    void add(const tolvane::ItemDefPtr& def) {
        items_[def->name] = def;
        ids_.register_item_raw(def);
    }
    void alias(const std::string& name, const std::string& target) {
        aliases_[name] = target;
        ids_.register_alias_raw(name, target);
    }

    const tolvane::ItemDef* find_item(const std::string& name) const override {
        if (auto it = items_.find(name); it != items_.end()) return it->second.get();
        if (auto a = aliases_.find(name); a != aliases_.end())
            if (auto it = items_.find(a->second); it != items_.end()) return it->second.get();
        return nullptr;
    }
    std::string resolve_alias(const std::string& name) const override {
        if (items_.count(name)) return name;
        auto a = aliases_.find(name);
        return a == aliases_.end() ? name : a->second;
    }
    std::vector<const tolvane::ItemDef*> all_items() const override {
        std::vector<const tolvane::ItemDef*> out;
        for (const auto& [name, def] : items_) out.push_back(def.get());
        return out;
    }

private:
    engine::ItemRegistry& ids_;
    std::map<std::string, tolvane::ItemDefPtr> items_;
    std::map<std::string, std::string> aliases_;
};

}  // namespace test
