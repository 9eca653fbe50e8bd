/*
 * Keeps the registered crafting recipes and answers what a grid of item stacks makes, what is left
 * of the stacks, and which recipes give an item. Registering parses and checks a recipe and marks
 * the index dirty; the next query rebuilds the index, resolving aliases and numbering group
 * ingredients. A query crops the grid to its filled cells, turns each name into a cached record
 * (resolved name, hashes, group bits), and looks up candidates by key. The keys merely narrow the
 * choice: a full match decides before the result is built. The index, the name cache and the
 * cropped grid are shared by the const query methods, so a query changes state too.
 */
#include "engine/craft/craft_registry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/errors.h"
#include "platform/item_def.h"

namespace engine {

using tolvane::CraftDef;
using tolvane::CraftResult;
using tolvane::ItemStack;
using tolvane::RegistrationError;

namespace {

// Stands for a hole in a shaped pattern. The index gets it through name_hash and the lookup uses
// it directly for a null cell; if the two differed, recipes with holes would never be found.
constexpr std::uint64_t kEmptyCellHash = 0x51ed270b27a5c3f1ull;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64 finaliser over the running value: order-sensitive and cheap.
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

// Copies instead of casting the pointer, since the text may start at any address. The value
// depends on the machine's byte order, so hashes built from it suit tables in memory, not stored
// data.
std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint32_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A hash of an item name, eight bytes a step and the last eight read where
// they end (overlapping; the length is in the seed): names are short, and
// hashing them is much of what a lookup in the table of met names costs.
std::uint64_t text_hash(std::string_view s) {
    constexpr std::uint64_t kMul = 0x9fb21c651e98df25ull;
    const char* p = s.data();
    const std::size_t n = s.size();
    std::uint64_t h = 0x243f6a8885a308d3ull ^ (n * kMul);
    auto step = [&](std::uint64_t w) {
        h = (h ^ w) * kMul;
        h ^= h >> 32;
    };
    if (n >= 8) {
        // The strict bound leaves the last eight bytes to the step after the loop. With n = 8 the
        // loop does nothing; with n = 11 it reads bytes 0 to 7, and the final step reads bytes 3
        // to 10.
        for (std::size_t i = 0; i + 8 < n; i += 8) step(load8(p + i));
        step(load8(p + n - 8));
    } else if (n >= 4) {
        // Four to seven bytes: two loads that overlap unless n is 8 would cover them. For n = 5
        // they are bytes 0 to 3 and bytes 1 to 4.
        step(std::uint64_t{load4(p)} << 32 | load4(p + n - 4));
    } else if (n > 0) {
        // One to three bytes: first, middle and last cover the whole text. For n = 2 they are
        // bytes 0, 1 and 1. The casts to unsigned char keep a byte above 127 from spreading sign
        // bits over the others.
        step(std::uint64_t{static_cast<unsigned char>(p[0])} | std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
             std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
    }
    h ^= h >> 29;
    h *= kMul;
    return h ^ (h >> 32);
}

// Text equality for short names, compared eight bytes at a time in place
// rather than through a call to memcmp.
bool same_text(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    // Shorter text has to take this way out: the loads below read eight bytes and would leave the
    // string.
    if (n < 8) return a == b;
    for (std::size_t i = 0; i + 8 < n; i += 8)
        if (load8(a.data() + i) != load8(b.data() + i)) return false;
    return load8(a.data() + n - 8) == load8(b.data() + n - 8);
}

std::uint64_t name_hash(std::string_view name) { return name.empty() ? kEmptyCellHash : text_hash(name); }

// A name's share of a shapeless key: the key adds the shares up, so the order
// of the items does not matter and no sorting is needed.
std::uint64_t spread(std::uint64_t name_hash) { return mix(name_hash, 0x2545f4914f6cdd1dull); }

// Adds cell k to a mask of filled cells: a plain bit for the usual grid sizes.
std::uint64_t with_cell(std::uint64_t mask, std::size_t k) {
    // From cell 63 on the mask becomes a running hash, so its value depends on the order of the
    // calls. Both the index and the lookup therefore feed the cells in ascending order.
    return k < 63 ? mask | (std::uint64_t{1} << k) : mix(mask, k + 1);
}

std::uint64_t shape_key(int width, int height, std::uint64_t mask) {
    // Width and height sit in separate halves of the word, so a 3 by 2 shape and a 2 by 3 shape
    // get different input.
    return mix(mix(static_cast<std::uint64_t>(width) << 32 | static_cast<std::uint32_t>(height), 1), mask);
}

// The key of a shape and its cells' names, in row order: one multiply-add a
// cell (a chain of full mixes was a large share of a lookup), mixed once at
// the end. Collisions only cost a match that fails.
class ExactKey {
public:
    ExactKey(int width, int height) : h_(shape_key(width, height, 0)) {}
    // Multiplying after each addition makes the position count: the same names in another order
    // give another key. The empty cells must be added as well, or the later ones would shift.
    void add(std::uint64_t cell_hash) { h_ = (h_ + cell_hash) * 0x9e3779b97f4a7c15ull; }
    std::uint64_t done() const { return mix(h_, 3); }
private:
    std::uint64_t h_;
};

// The key of a multiset of names: the sum of their shares and their number.
class MultisetKey {
public:
    // The sum may wrap around, which does no harm as both sides wrap alike. A name that occurs
    // twice adds its share twice, so two sticks and one stick give different sums.
    void add(std::uint64_t share) { sum_ += share, ++n_; }
    std::uint64_t done() const { return mix(sum_ ^ 0x6a09e667f3bcc909ull, n_); }
    std::size_t count() const { return n_; }
private:
    std::uint64_t sum_ = 0;
    std::uint64_t n_ = 0;
};

// For shapeless recipes with groups the names to expect are not known in advance, so the number of
// items is the whole key.
std::uint64_t count_key(std::size_t n) { return mix(0xbb67ae8584caa73bull, n); }

const char* kind_label(const std::string& type) { return type.empty() ? "shaped" : type.c_str(); }

std::string describe(const CraftDef& def) {
    std::string s = std::string(kind_label(def.type)) + " recipe";
    if (!def.output.empty()) s += " for " + def.output;
    if (!def.registered_by.empty()) s += " (registered by " + def.registered_by + ")";
    return s;
}

}  // namespace

// Turns recipe text into either a list of groups or a plain name. "group:wood,group:hard" and
// "group:wood,hard" both give the groups wood and hard, and an item must be in both to fit. Empty
// pieces between commas are dropped.
CraftRegistry::Ingredient CraftRegistry::parse_ingredient(const std::string& text) {
    Ingredient ing;
    if (text.rfind("group:", 0) == 0) {
        std::string_view rest(text);
        rest.remove_prefix(6);
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            std::string_view piece = rest.substr(0, comma);
            if (piece.rfind("group:", 0) == 0) piece.remove_prefix(6);
            if (!piece.empty()) ing.groups.emplace_back(piece);
            // Has to leave before the line below: npos + 1 wraps to 0, which would remove nothing
            // and loop forever on the last piece.
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (ing.groups.empty()) ing.name = text;   // "group:" alone names no group; never matches
        return ing;
    }
    // An ingredient may be written as an item string; only its name counts.
    ing.name = text.substr(0, text.find(' '));
    // A leading colon is not part of the item's name and would keep it from equalling the name in
    // a grid.
    if (!ing.name.empty() && ing.name[0] == ':') ing.name.erase(0, 1);
    return ing;
}

// Checks everything before the recipe joins the list, so a RegistrationError leaves the registry
// as it was. An empty type means shaped.
void CraftRegistry::register_craft(const CraftDef& def) {
    Recipe r;
    r.def = def;
    const std::string& type = def.type;
    if (type.empty() || type == "shaped") r.kind = Kind::shaped;
    else if (type == "shapeless") r.kind = Kind::shapeless;
    else if (type == "toolrepair") r.kind = Kind::toolrepair;
    else if (type == "cooking") r.kind = Kind::cooking;
    else if (type == "fuel") r.kind = Kind::fuel;
    else throw RegistrationError("Invalid crafting recipe type \"" + type + "\" in " + describe(def));

    // Tool repair and fuel make no fixed item. Their output stays empty, which also keeps them out
    // of the searches by output.
    const bool needs_output = r.kind == Kind::shaped || r.kind == Kind::shapeless || r.kind == Kind::cooking;
    if (needs_output) {
        r.output = ItemStack::parse(def.output);
        if (r.output.empty()) throw RegistrationError("Crafting output is missing or invalid in " + describe(def));
    }

    switch (r.kind) {
    case Kind::shaped: {
        // Crop the shape to its non-empty cells, padding short rows.
        int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
        for (int y = 0; y < static_cast<int>(def.recipe.size()); ++y)
            for (int x = 0; x < static_cast<int>(def.recipe[y].size()); ++x)
                if (!def.recipe[y][x].empty()) {
                    min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                    min_y = std::min(min_y, y), max_y = std::max(max_y, y);
                }
        // max_x still holds its start value when no cell was filled, whether the recipe had no
        // rows or just empty strings.
        if (max_x < 0) throw RegistrationError("Crafting recipe has no ingredients: " + describe(def));
        // A stick in column 1 of rows 0 and 1 gives min_x = max_x = 1, so a width of 1 and a
        // height of 2. The lookup crops the player's grid in the same way, so the pattern fits
        // wherever it is laid.
        r.width = max_x - min_x + 1;
        r.height = max_y - min_y + 1;
        for (int y = min_y; y <= max_y; ++y)
            for (int x = min_x; x <= max_x; ++x) {
                const auto& row = def.recipe[y];
                // A hole is stored as an empty ingredient, so there are always width * height
                // cells and an index into them gives the position.
                r.cells.push_back(parse_ingredient(x < static_cast<int>(row.size()) ? row[x] : std::string()));
            }
        break;
    }
    case Kind::shapeless:
        for (const auto& item : def.items)
            if (!item.empty()) r.cells.push_back(parse_ingredient(item));
        for (const auto& row : def.recipe)   // also accepted in the shaped field
            for (const auto& item : row)
                if (!item.empty()) r.cells.push_back(parse_ingredient(item));
        if (r.cells.empty()) throw RegistrationError("Crafting recipe has no ingredients: " + describe(def));
        break;
    case Kind::toolrepair:
        // repair() rounds this value to an integer, which has no defined result for infinity or
        // NaN.
        if (!std::isfinite(def.additional_wear))
            throw RegistrationError("Tool repair needs a finite additional_wear: " + describe(def));
        break;
    case Kind::cooking:
    case Kind::fuel: {
        // The ingredient may come from either field, and the two are counted together: one in each
        // makes two and is refused.
        std::vector<std::string> given;
        for (const auto& item : def.items)
            if (!item.empty()) given.push_back(item);
        for (const auto& row : def.recipe)
            for (const auto& item : row)
                if (!item.empty()) given.push_back(item);
        if (given.size() != 1)
            throw RegistrationError("A " + std::string(kind_label(type)) +
                                    " recipe takes exactly one ingredient: " + describe(def));
        r.cells.push_back(parse_ingredient(given[0]));
        // Written as a negated comparison so that NaN is refused too: it fails every comparison,
        // and a plain "< 0" would let it through.
        if (r.kind == Kind::fuel && !(def.burntime >= 0))
            throw RegistrationError("Fuel burn time must not be negative: " + describe(def) + " " + given[0]);
        // A negative time is accepted here; finish() takes it as a request for the default cooking
        // time.
        if (r.kind == Kind::cooking && !std::isfinite(def.cooktime))
            throw RegistrationError("Cooking time must be a number: " + describe(def));
        break;
    }
    }

    // The left side is parsed like an ingredient, so a replacement can name a group as well as an
    // item.
    for (const auto& [from, to] : def.replacements) {
        Ingredient ing = parse_ingredient(from);
        if (ing.empty()) throw RegistrationError("Replacement for an empty ingredient in " + describe(def));
        r.replacements.emplace_back(std::move(ing), ItemStack::parse(to));
    }
    // One group ingredient is enough to move the whole recipe to the group tables, since a key
    // made from exact names could not be computed for it.
    for (const auto& c : r.cells) r.has_groups = r.has_groups || c.is_group();
    recipes_.push_back(std::move(r));
    dirty_ = true;
}

std::string CraftRegistry::resolve(const std::string& name) const {
    return defs_ ? defs_->resolve_alias(name) : name;
}

// Runs on the first query after a registration and starts from nothing, so recipes registered in a
// row cost one rebuild. It overwrites the names in the parsed recipes with the resolved ones, but
// leaves each recipe's def as registered.
void CraftRegistry::build_index() const {
    index_ = Index{};
    // Names in recipes may be aliases registered after the recipe: resolve now.
    for (auto& r : recipes_) {
        for (auto& c : r.cells)
            if (!c.name.empty() && !c.is_group()) c.name = resolve(c.name);
        for (auto& rep : r.replacements)
            if (!rep.first.is_group()) rep.first.name = resolve(rep.first.name);
        if (!r.output.empty() && defs_) r.output.name = resolve(r.output.name);
    }
    // Group ingredients get a bit each, so a grid cell's fit is one bit test.
    group_sets_.clear();
    // The cached records hold resolved names and bits by group number. Both may change here, so
    // old records would give wrong matches.
    forget_names();
    std::unordered_map<std::string, int> group_index;
    auto number = [&](Ingredient& ing) {
        if (!ing.is_group()) return;
        // Group names cannot hold a comma, as parsing splits there, so the joined text is
        // unambiguous. The same groups in another order get a second number, which costs a bit but
        // matches the same items.
        std::string key;
        for (const auto& g : ing.groups) key += g + ",";
        auto [it, fresh] = group_index.emplace(key, static_cast<int>(group_sets_.size()));
        if (fresh) group_sets_.push_back(ing.groups);
        ing.group_index = it->second;
    };
    for (auto& r : recipes_) {
        for (auto& c : r.cells) number(c);
        // finish() tests replacements with the same fits() as ingredients, so their groups need
        // numbers too.
        for (auto& rep : r.replacements) number(rep.first);
    }
    for (std::size_t i = 0; i < recipes_.size(); ++i) {
        const Recipe& r = recipes_[i];
        switch (r.kind) {
        case Kind::shaped:
            if (r.has_groups) {
                // Which cells are filled is known even where the names are not. A 2 by 2 recipe
                // with just cell 1 empty sets bits 0, 2 and 3, which makes a mask of 13.
                std::uint64_t mask = 0;
                for (std::size_t k = 0; k < r.cells.size(); ++k)
                    if (!r.cells[k].empty()) mask = with_cell(mask, k);
                index_.shaped_group.add(shape_key(r.width, r.height, mask), i);
            } else {
                ExactKey key(r.width, r.height);
                for (const auto& c : r.cells) key.add(name_hash(c.name));
                index_.shaped_exact.add(key.done(), i);
            }
            break;
        case Kind::shapeless:
            if (r.has_groups) {
                index_.shapeless_group.add(count_key(r.cells.size()), i);
            } else {
                MultisetKey key;
                // The names are already resolved at this point, as are those behind the hashes in
                // NameInfo, so an alias and its target lead to the same key.
                for (const auto& c : r.cells) key.add(spread(name_hash(c.name)));
                index_.shapeless_exact.add(key.done(), i);
            }
            break;
        case Kind::toolrepair:
            index_.toolrepair.push_back(i);
            break;
        case Kind::cooking:
        case Kind::fuel: {
            auto& exact = r.kind == Kind::cooking ? index_.cooking_exact : index_.fuel_exact;
            auto& group = r.kind == Kind::cooking ? index_.cooking_group : index_.fuel_group;
            if (r.has_groups) group.push_back(i);
            else exact.emplace(r.cells[0].name, i);   // the first registered keeps the name
            break;
        }
        }
    }
    dirty_ = false;
}

// A hash table with linear probing, whose slots point to lists of recipes that share a key. The
// size stays a power of two, because the mask stands in for a modulo.
void CraftRegistry::CandidateTable::add(std::uint64_t key, std::size_t recipe) {
    // With 16 slots the eighth key still fits (8 * 2 = 16) and a ninth doubles the table. The free
    // slots this leaves are what ends the probing loops.
    if ((lists_.size() + 1) * 2 > slots_.size()) {   // at most half full
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
        const std::size_t mask = slots_.size() - 1;
        // Only the slots are placed anew; the lists keep their positions, so the numbers stored in
        // the slots stay right.
        for (const Slot& s : old) {
            if (s.list == kFree) continue;
            std::size_t i = s.key & mask;
            while (slots_[i].list != kFree) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = key & mask;
    while (slots_[i].list != kFree && slots_[i].key != key) i = (i + 1) & mask;
    if (slots_[i].list == kFree) {
        slots_[i] = Slot{key, static_cast<std::uint32_t>(lists_.size())};
        lists_.emplace_back();
    }
    lists_[slots_[i].list].push_back(recipe);   // recipes are added in registration order
}

const std::vector<std::size_t>* CraftRegistry::CandidateTable::find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    // Has no bound of its own: it stops at the key or at a free slot, and the half-full limit in
    // add() guarantees that one exists.
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.list == kFree) return nullptr;
        if (s.key == key) return &lists_[s.list];
    }
}

// The slots point into the store, so both go together. The pointers in a cropped grid end here as
// well, which is why crop() calls this before it fills any cells, never between them.
void CraftRegistry::forget_names() const {
    name_slots_.clear();
    name_store_.clear();
}

// Returns the record for a name as written in a stack, making it on first sight. Later lookups of
// the same name then need neither the alias nor the item's groups.
const CraftRegistry::NameInfo& CraftRegistry::name_info(const std::string& name) const {
    const std::uint64_t h = text_hash(name);
    if (!name_slots_.empty()) {
        const std::size_t mask = name_slots_.size() - 1;
        for (std::size_t i = h & mask; name_slots_[i].info; i = (i + 1) & mask)
            if (name_slots_[i].hash == h && same_text(name_slots_[i].info->name, name)) return *name_slots_[i].info;
    }
    NameInfo info;
    info.name = name;
    info.resolved = resolve(name);
    // This hash is of the resolved name and goes into recipe keys; h above is of the name as
    // written and finds the slot. They differ for an alias.
    info.hash = name_hash(info.resolved);
    info.spread = spread(info.hash);
    // One bit per group set, rounded up to whole words: 64 sets take one word, 65 take two.
    info.groups.assign((group_sets_.size() + 63) / 64, 0);
    // An unknown item, or a registry without definitions, keeps all bits clear and so fits no
    // group ingredient, though it can still match by name.
    if (const tolvane::ItemDef* def = defs_ ? defs_->find_item(info.resolved) : nullptr) {
        for (std::size_t i = 0; i < group_sets_.size(); ++i) {
            // An ingredient that lists several groups asks for an item that is in each of them
            // with a value above 0.
            bool all = true;
            for (const auto& g : group_sets_[i]) all = all && def->group(g) > 0;
            if (all) info.groups[i / 64] |= std::uint64_t{1} << (i % 64);
        }
    }
    // Slots and grid cells keep pointers to the records, so the store must leave existing records
    // where they are when one is added.
    const NameInfo& stored = name_store_.emplace_back(std::move(info));
    if (name_store_.size() * 2 > name_slots_.size()) {   // at most half full
        name_slots_.assign(std::max<std::size_t>(16, name_slots_.size() * 2), NameSlot{});
        // Places every stored name again, the new one included, hence the else: placing it twice
        // would waste a slot.
        for (const NameInfo& n : name_store_) place_name(text_hash(n.name), &n);
    } else {
        place_name(h, &stored);
    }
    return stored;
}

// Does not look for the name first; the caller must know that it is new and that a slot is free.
void CraftRegistry::place_name(std::uint64_t hash, const NameInfo* info) const {
    const std::size_t mask = name_slots_.size() - 1;
    std::size_t i = hash & mask;
    while (name_slots_[i].info) i = (i + 1) & mask;
    name_slots_[i] = NameSlot{hash, info};
}

// Compares resolved names on both sides, or tests the one bit worked out when the cell's name was
// first met. An empty cell fits nothing.
bool CraftRegistry::fits(const Ingredient& ing, const NameInfo* cell) const {
    if (!cell) return false;
    if (!ing.is_group()) return ing.name == cell->resolved;
    return cell->in_group(ing.group_index);
}

const std::string& CraftRegistry::Grid::name(std::size_t k) const {
    static const std::string none;
    return cells[k] ? cells[k]->resolved : none;
}

// Checks every cell although the key already matched, because different patterns can share a key
// and group keys say nothing about names. A hole in the recipe must be a hole in the grid.
bool CraftRegistry::match_shaped(const Recipe& r, const Grid& g) const {
    if (r.width != g.width || r.height != g.height) return false;
    for (std::size_t k = 0; k < r.cells.size(); ++k) {
        const Ingredient& ing = r.cells[k];
        if (ing.empty() != g.empty_at(k)) return false;
        if (!ing.empty() && !fits(ing, g.cells[k])) return false;
    }
    return true;
}

bool CraftRegistry::match_shapeless(const Recipe& r, const Grid& g) const {
    std::vector<const NameInfo*> items;
    for (const NameInfo* c : g.cells)
        if (c) items.push_back(c);
    if (items.size() != r.cells.size()) return false;
    // Each ingredient takes one distinct item: a small search that tries
    // named ingredients first (they have one choice) and groups after.
    std::vector<std::size_t> order(r.cells.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return !r.cells[a].is_group() && r.cells[b].is_group(); });
    std::vector<bool> used(items.size(), false);
    // Undoes a choice that leads nowhere. Say the first ingredient wants group a, the second
    // groups a and b, and item 0 is in both while item 1 is in a alone. The first takes item 0,
    // the second finds nothing, so the first moves on to item 1 and the second gets item 0.
    std::function<bool(std::size_t)> place = [&](std::size_t k) -> bool {
        if (k == order.size()) return true;
        const Ingredient& ing = r.cells[order[k]];
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (used[i] || !fits(ing, items[i])) continue;
            used[i] = true;
            if (place(k + 1)) return true;
            used[i] = false;
        }
        return false;
    };
    return place(0);
}

// Fills the one shared grid and returns a reference to it, so the result holds until the next
// crop. A width of 0 means there was nothing in the grid.
const CraftRegistry::Grid& CraftRegistry::crop(int width, const std::vector<ItemStack>& items) const {
    Grid& g = grid_;
    g.width = g.height = g.left = g.top = g.source_width = 0;
    g.cells.clear();
    if (width <= 0 || items.empty()) return g;
    // Names met in grids are remembered; a flood of distinct ones starts afresh.
    if (name_store_.size() > 4096) forget_names();
    // Rounds up so that an incomplete last row counts: 8 stacks at width 3 make (8 + 2) / 3 = 3
    // rows. The cell missing from that row is treated as empty further down.
    const int rows = static_cast<int>((items.size() + width - 1) / width);
    int min_x = width, max_x = -1, min_y = rows, max_y = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[i].empty()) continue;
        const int x = i % width, y = i / width;
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    if (max_x < 0) return g;
    // Stacks at 4 and 7 in a grid 3 wide lie at x = 1, y = 1 and x = 1, y = 2. That gives width 1,
    // height 2, left 1 and top 1.
    g.width = max_x - min_x + 1;
    g.height = max_y - min_y + 1;
    g.left = min_x;
    g.top = min_y;
    g.source_width = width;
    g.cells.reserve(static_cast<std::size_t>(g.width * g.height));
    for (int y = min_y; y <= max_y; ++y)
        for (int x = min_x; x <= max_x; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * width + x);
            if (i >= items.size() || items[i].empty()) {
                g.cells.push_back(nullptr);
                continue;
            }
            g.cells.push_back(&name_info(items[i].name));
        }
    return g;
}

// The way back from a cropped cell to the caller's list. For a crop 1 wide with left 1, top 1 and
// a source width of 3, cell 1 is (1 + 1) * 3 + 1 + 0 = 7.
std::size_t CraftRegistry::Grid::source_index(std::size_t k) const {
    const int x = static_cast<int>(k) % width, y = static_cast<int>(k) / width;
    return static_cast<std::size_t>((top + y) * source_width + left + x);
}

const CraftRegistry::Recipe* CraftRegistry::find_normal(const Grid& g) const {
    if (g.width == 0) return nullptr;
    ExactKey exact(g.width, g.height);
    MultisetKey items;
    std::uint64_t mask = 0;
    // One walk over the cells gathers what all four tables need: the exact key, the mask of filled
    // cells and the multiset of names.
    for (std::size_t k = 0; k < g.cells.size(); ++k) {
        const NameInfo* c = g.cells[k];
        exact.add(c ? c->hash : kEmptyCellHash);
        if (c) {
            mask = with_cell(mask, k);
            items.add(c->spread);
        }
    }
    const Recipe* best = nullptr;
    auto consider = [&](const std::vector<std::size_t>* candidates, bool shaped) {
        if (!candidates) return;
        for (std::size_t i : *candidates) {
            // Compares addresses within the recipe list, where a higher one means a later
            // registration. With recipe 5 already found, a candidate 7 ends the search, while a
            // candidate 3 may still win.
            if (best && &recipes_[i] > best) break;   // candidates are in registration order
            const Recipe& r = recipes_[i];
            if (shaped ? match_shaped(r, g) : match_shapeless(r, g)) {
                best = &r;
                break;
            }
        }
    };
    // Recipes without groups first (shaped and shapeless, the earlier wins),
    // then those with groups.
    consider(index_.shaped_exact.find(exact.done()), true);
    if (!index_.shapeless_exact.empty()) consider(index_.shapeless_exact.find(items.done()), false);
    // A recipe that names its items beats one with groups, even if the group recipe was registered
    // earlier.
    if (best) return best;
    consider(index_.shaped_group.find(shape_key(g.width, g.height, mask)), true);
    if (!index_.shapeless_group.empty()) consider(index_.shapeless_group.find(count_key(items.count())), false);
    return best;
}

// Tells about shaped and shapeless recipes alone; two tools that could be repaired give false.
bool CraftRegistry::has_normal_recipe(int width, const std::vector<ItemStack>& items) const {
    if (dirty_) build_index();
    return find_normal(crop(width, items)) != nullptr;
}

CraftResult CraftRegistry::get_craft_result(const std::string& method, int width,
                                            const std::vector<ItemStack>& items) const {
    if (dirty_) build_index();
    if (method == "normal") return craft_normal(width, items);
    if (method == "cooking") return craft_single(Kind::cooking, width, items);
    if (method == "fuel") return craft_single(Kind::fuel, width, items);
    // An unknown method is no error: the result is empty and the stacks come back unchanged, as
    // when nothing matches.
    CraftResult none;
    none.decremented = items;
    return none;
}

CraftResult CraftRegistry::craft_normal(int width, const std::vector<ItemStack>& items) const {
    const Grid& g = crop(width, items);
    if (const Recipe* r = find_normal(g)) return finish(*r, g, items);
    // Repair comes last, so a recipe that takes two of the same tool is preferred. The first
    // repair recipe that gives an item is used.
    for (std::size_t i : index_.toolrepair) {
        CraftResult res = repair(recipes_[i], g, items);
        if (!res.item.empty()) return res;
    }
    CraftResult none;
    none.decremented = items;
    return none;
}

CraftResult CraftRegistry::craft_single(Kind kind, int width, const std::vector<ItemStack>& items) const {
    CraftResult none;
    none.decremented = items;
    const Grid& g = crop(width, items);
    // A 1 by 1 crop means exactly one filled stack, wherever it lies. An empty grid has width 0
    // and leaves here too, so cell 0 below exists.
    if (g.width != 1 || g.height != 1) return none;
    const std::string& name = g.name(0);
    const auto& exact = kind == Kind::cooking ? index_.cooking_exact : index_.fuel_exact;
    const auto& group = kind == Kind::cooking ? index_.cooking_group : index_.fuel_group;
    const Recipe* r = nullptr;
    // A recipe for the name itself goes before any group recipe; among the group recipes the first
    // registered that fits is taken.
    if (auto it = exact.find(name); it != exact.end()) r = &recipes_[it->second];
    if (!r)
        for (std::size_t i : group)
            if (fits(recipes_[i].cells[0], g.cells[0])) {
                r = &recipes_[i];
                break;
            }
    if (!r) return none;
    return finish(*r, g, items);
}

CraftResult CraftRegistry::finish(const Recipe& r, const Grid& g, const std::vector<ItemStack>& items) const {
    CraftResult res;
    res.item = r.output;
    if (r.kind == Kind::cooking) res.time = r.def.cooktime < 0 ? default_cooktime_ : r.def.cooktime;
    if (r.kind == Kind::fuel) res.time = r.def.burntime;
    // Every non-empty stack is a used cell (the crop holds them all), so only
    // the empty ones are copied as given; a used cell is built as what stays
    // of it, sparing the copy of a name about to be cleared.
    res.decremented.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].empty()) res.decremented[i] = items[i];
    for (std::size_t k = 0; k < g.cells.size(); ++k) {
        if (g.empty_at(k)) continue;
        const std::size_t src = g.source_index(k);
        ItemStack& cell = res.decremented[src];
        // One item less, without making the taken stack take_item would return.
        if (items[src].count > 1) {
            cell = items[src];
            --cell.count;
        }
        // Each cell uses at most the first replacement that fits. A single filled bucket leaves
        // its replacement in the cell; of a stack of 3, two remain there and the replacement goes
        // to the separate list, as the cell has no room for it.
        for (const auto& [ing, replacement] : r.replacements) {
            if (!fits(ing, g.cells[k])) continue;
            if (cell.empty()) cell = replacement;
            else res.replacements.push_back(replacement);
            break;
        }
        if (cell.empty()) cell.clear();
    }
    return res;
}

// Joins two single tools of the same resolved name, wherever they lie in the grid. Anything else
// gives an empty item and unchanged stacks, which tells craft_normal to try the next repair
// recipe.
CraftResult CraftRegistry::repair(const Recipe& r, const Grid& g, const std::vector<ItemStack>& items) const {
    CraftResult none;
    none.decremented = items;
    if (!defs_) return none;
    std::vector<std::size_t> used;
    for (std::size_t k = 0; k < g.cells.size(); ++k)
        if (!g.empty_at(k)) used.push_back(k);
    if (used.size() != 2) return none;
    const ItemStack& a = items[g.source_index(used[0])];
    const ItemStack& b = items[g.source_index(used[1])];
    if (g.name(used[0]) != g.name(used[1]) || a.count != 1 || b.count != 1) return none;
    const tolvane::ItemDef* def = defs_->find_item(g.name(used[0]));
    if (!def || def->type != tolvane::ItemType::tool) return none;
    // Remaining uses add up; additional_wear (a share of a whole tool) is
    // added on top, so a negative value makes the repair a little better.
    const long long uses = (65536LL - a.wear) + (65536LL - b.wear);
    // With wears of 40000 and 50000, the uses left are 25536 + 15536 = 41072, so the wear is
    // 24464. An additional_wear of -0.02 adds -1311 and gives 23153.
    const long long wear = 65536LL - uses + std::llround(r.def.additional_wear * 65536.0);
    if (wear >= 65536) return none;   // nothing left of the two tools
    CraftResult res;
    // Two fresh tools would come to a wear of -65536, so it is held at 0: a repair cannot make
    // more than a whole tool. The new stack is made from name, count and wear alone.
    res.item = ItemStack(g.name(used[0]), 1, static_cast<int>(std::max(0LL, wear)));
    res.decremented = items;
    res.decremented[g.source_index(used[0])].clear();
    res.decremented[g.source_index(used[1])].clear();
    return res;
}

// Where several recipes make the item, the first registered is returned.
std::optional<CraftDef> CraftRegistry::get_craft_recipe(const std::string& output) const {
    auto all = get_all_craft_recipes(output);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<CraftDef> CraftRegistry::get_all_craft_recipes(const std::string& output) const {
    if (dirty_) build_index();
    // Cuts off a count, so "torch 4" asks for "torch", and resolves an alias as was done for the
    // recipes' outputs. The index must be up to date by now, or those outputs might still hold
    // aliases.
    const std::string wanted = resolve(output.substr(0, output.find(' ')));
    std::vector<CraftDef> found;
    for (const auto& r : recipes_)
        if (!r.output.empty() && r.output.name == wanted) found.push_back(r.def);
    return found;
}

}  // namespace engine
