// Keeping each registry's name index in step with its keys and the aliases.

#include "builtin/game/item_map.h"

#include <algorithm>
#include <utility>

namespace tolvane {

// Keeps raw pointers from names to definitions correct while keys and aliases change. An ItemMap
// enlists itself in its AliasTable, and the table calls back into each enlisted map after an edit;
// a map in turn reads the table when it refreshes a name. Both destructors cut this link, so
// either side may go first.
AliasTable::~AliasTable() {
    for (ItemMap* m : maps_) m->aliases_ = nullptr;
}

// The shared empty list allows a reference to be returned even on a miss.
const std::vector<std::string>& AliasTable::aliases_of(const std::string& target) const {
    static const std::vector<std::string> none;
    auto it = by_target_.find(target);
    return it == by_target_.end() ? none : it->second;
}

// Edits only the reverse lists; the caller must change targets_ itself.
void AliasTable::unlink(const std::string& name, const std::string& target) {
    auto it = by_target_.find(target);
    if (it == by_target_.end()) return;
    auto& names = it->second;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    if (names.empty()) by_target_.erase(it);
}

void AliasTable::set(const std::string& name, const std::string& target) {
    auto it = targets_.find(name);
    if (it != targets_.end()) {
        // Returning early keeps the name from being listed twice under one target.
        if (it->second == target) return;
        unlink(name, it->second);
        it->second = target;
    } else {
        targets_.emplace(name, target);
    }
    by_target_[target].push_back(name);
    // The maps read targets_ while refreshing, so this must follow the edits above.
    for (ItemMap* m : maps_) m->refresh(name);
}

std::size_t AliasTable::erase(const std::string& name) {
    auto it = targets_.find(name);
    if (it == targets_.end()) return 0;
    unlink(name, it->second);
    targets_.erase(it);
    for (ItemMap* m : maps_) m->refresh(name);
    return 1;
}

void AliasTable::clear() {
    targets_.clear();
    by_target_.clear();
    // Any alias may have vanished, so the maps start over instead of refreshing name by name.
    for (ItemMap* m : maps_) m->rebuild_index();
}

ItemMap::ItemMap(AliasTable* aliases) : aliases_(aliases) {
    if (aliases_) aliases_->maps_.push_back(this);
}

ItemMap::~ItemMap() {
    if (!aliases_) return;
    auto& maps = aliases_->maps_;
    maps.erase(std::remove(maps.begin(), maps.end(), this), maps.end());
}

void ItemMap::refresh(const std::string& name) {
    // A real key wins over an alias of the same name.
    if (auto own = items_.find(name); own != items_.end()) {
        index_[name] = own->second.get();
        return;
    }
    if (aliases_) {
        if (auto alias = aliases_->targets_.find(name); alias != aliases_->targets_.end()) {
            if (auto target = items_.find(alias->second); target != items_.end()) {
                index_[name] = target->second.get();
                return;
            }
        }
    }
    // Dropping the entry matters as much as setting it: a pointer left here could outlive its
    // definition.
    index_.erase(name);
}

void ItemMap::rebuild_index() {
    index_.clear();
    for (const auto& [name, def] : items_) index_[name] = def.get();
    if (!aliases_) return;
    for (const auto& [name, target] : aliases_->targets_) {
        // Skips aliases hidden by a real key, the same precedence as in refresh.
        if (items_.count(name)) continue;
        if (auto it = items_.find(target); it != items_.end()) index_[name] = it->second.get();
    }
}

void ItemMap::set(const std::string& name, ItemDefPtr def) {
    // The index may still point at the replaced definition until the refreshes below are done.
    // With "old" an alias of "new", setting "new" has to update both names.
    items_.insert_or_assign(name, std::move(def));
    refresh(name);
    // Aliases of this name now reach it (or its replacement).
    if (aliases_)
        for (const std::string& alias : aliases_->aliases_of(name)) refresh(alias);
}

void ItemMap::erase(const std::string& name) {
    if (items_.erase(name) == 0) return;
    refresh(name);  // the name may be an alias as well as a key
    if (aliases_)
        for (const std::string& alias : aliases_->aliases_of(name)) refresh(alias);
}

}  // namespace tolvane
