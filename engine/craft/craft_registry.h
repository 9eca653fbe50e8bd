#pragma once
// The crafting-recipe registry: shaped and shapeless crafting, tool repair,
// cooking and fuel recipes, and the queries that match a crafting grid, a
// furnace's source or its fuel against them.
//
// Matching rules:
// - A grid is cropped to the smallest box holding its non-empty cells; a
//   shaped recipe (cropped the same way) matches when that box has exactly
//   its width and height and every cell fits. Shapes are not mirrored.
// - An ingredient is an item name, "group:g" (any item whose definition is in
//   group g) or "group:a,b" (in every listed group), or "" for an empty cell.
// - Recipes without group ingredients win over recipes with them; among equals
//   the earliest registered wins. Tool repair is tried last.
// - Cooking recipes without a cooking time take the default cooking time.
//
// Lookups go through an index keyed by the grid's normalised content, so a
// query touches only the recipes that can match; the index is built on the
// first query after a registration, and rebuilt after invalidate_index()
// (the engine calls it when an alias changes).
// Item names met in grids are remembered with their alias target and the
// group ingredients they satisfy, read from the definitions when first met;
// a definition whose groups change later needs invalidate_index() too.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/craft.h"
#include "platform/item_stack.h"

namespace engine {

class CraftRegistry {
public:
    static constexpr double kDefaultCookTime = 3.0;

    explicit CraftRegistry(const tolvane::ItemDefs* defs = nullptr) : defs_(defs) {}

    void set_defs(const tolvane::ItemDefs* defs) {
        defs_ = defs;
        dirty_ = true;
    }
    void set_default_cooktime(double seconds) { default_cooktime_ = seconds; }
    double default_cooktime() const { return default_cooktime_; }

    // Checks the record and stores it; a malformed record throws
    // tolvane::RegistrationError naming the recipe.
    void register_craft(const tolvane::CraftDef& def);

    // method "normal", "cooking" or "fuel"; `items` is a grid `width` wide
    // (any number of rows). Unknown methods and malformed grids match nothing.
    tolvane::CraftResult get_craft_result(const std::string& method, int width,
                                          const std::vector<tolvane::ItemStack>& items) const;

    // The first recipe whose output is the item `output` (a count is ignored).
    std::optional<tolvane::CraftDef> get_craft_recipe(const std::string& output) const;
    // Every such recipe, in registration order.
    std::vector<tolvane::CraftDef> get_all_craft_recipes(const std::string& output) const;

    // Whether some crafting recipe (not tool repair) matches; no result is built.
    bool has_normal_recipe(int width, const std::vector<tolvane::ItemStack>& items) const;

    std::size_t size() const { return recipes_.size(); }
    void invalidate_index() { dirty_ = true; }

private:
    enum class Kind { shaped, shapeless, toolrepair, cooking, fuel };

    struct Ingredient {
        std::string name;                 // item name; empty for an empty cell or a group
        std::vector<std::string> groups;  // non-empty: a group ingredient
        int group_index = -1;             // a group ingredient: its bit in NameInfo::groups (index build)
        bool empty() const { return name.empty() && groups.empty(); }
        bool is_group() const { return !groups.empty(); }
    };

    struct Recipe {
        tolvane::CraftDef def;
        Kind kind = Kind::shaped;
        int width = 0, height = 0;        // shaped, cropped
        std::vector<Ingredient> cells;    // shaped: width * height; others: the ingredients
        tolvane::ItemStack output;        // as registered (aliases resolved by the index)
        std::vector<std::pair<Ingredient, tolvane::ItemStack>> replacements;
        bool has_groups = false;
    };

    // What the registry knows of one item name met in a grid: the name as
    // met, its alias target, that target's hash and its share of a shapeless
    // grid's key, and which group ingredients it satisfies. Filled on first
    // sight, kept until the index is rebuilt.
    struct NameInfo {
        std::string name;
        std::string resolved;
        std::uint64_t hash = 0;
        std::uint64_t spread = 0;
        std::vector<std::uint64_t> groups;   // bit i: group ingredient i fits
        bool in_group(int i) const {
            const auto w = static_cast<std::size_t>(i) / 64;
            return i >= 0 && w < groups.size() && (groups[w] >> (i % 64) & 1u);
        }
    };

    // A grid cropped to its non-empty cells.
    struct Grid {
        int width = 0, height = 0, left = 0, top = 0;
        int source_width = 0;
        std::vector<const NameInfo*> cells;   // per cell; null when empty
        std::size_t source_index(std::size_t k) const;   // cell k's index in the query's list
        bool empty_at(std::size_t k) const { return cells[k] == nullptr; }
        const std::string& name(std::size_t k) const;   // resolved name; "" when empty
    };

    // Candidate recipe lists by a well-mixed 64-bit key, in a power-of-two
    // table with linear probing: a lookup is a mask and a probe or two, where
    // a std::unordered_map divides by a prime and walks a node list.
    class CandidateTable {
    public:
        void clear() { slots_.clear(), lists_.clear(); }
        bool empty() const { return lists_.empty(); }
        void add(std::uint64_t key, std::size_t recipe);
        const std::vector<std::size_t>* find(std::uint64_t key) const;
    private:
        static constexpr std::uint32_t kFree = ~std::uint32_t{0};
        struct Slot {
            std::uint64_t key = 0;
            std::uint32_t list = kFree;
        };
        std::vector<Slot> slots_;
        std::vector<std::vector<std::size_t>> lists_;
    };

    static Ingredient parse_ingredient(const std::string& text);
    void build_index() const;
    // Crops into the registry's own grid (queries are not re-entrant) and returns it.
    const Grid& crop(int width, const std::vector<tolvane::ItemStack>& items) const;
    const Recipe* find_normal(const Grid& g) const;
    std::string resolve(const std::string& name) const;
    bool fits(const Ingredient& ing, const NameInfo* cell) const;
    const NameInfo& name_info(const std::string& name) const;
    void place_name(std::uint64_t hash, const NameInfo* info) const;
    void forget_names() const;
    bool match_shaped(const Recipe& r, const Grid& g) const;
    bool match_shapeless(const Recipe& r, const Grid& g) const;
    tolvane::CraftResult craft_normal(int width, const std::vector<tolvane::ItemStack>& items) const;
    tolvane::CraftResult craft_single(Kind kind, int width, const std::vector<tolvane::ItemStack>& items) const;
    tolvane::CraftResult finish(const Recipe& r, const Grid& g, const std::vector<tolvane::ItemStack>& items) const;
    tolvane::CraftResult repair(const Recipe& r, const Grid& g, const std::vector<tolvane::ItemStack>& items) const;

    const tolvane::ItemDefs* defs_;
    double default_cooktime_ = kDefaultCookTime;
    // Ingredient and output names are resolved through aliases when the index
    // is built, so they are part of the lazily built state.
    mutable std::vector<Recipe> recipes_;
    mutable std::vector<std::vector<std::string>> group_sets_;   // distinct group ingredients, by index
    // Names met in grids: the records (stable addresses) and an open-addressed
    // table over them, keyed by the hash of the name as met.
    struct NameSlot {
        std::uint64_t hash = 0;
        const NameInfo* info = nullptr;
    };
    mutable std::deque<NameInfo> name_store_;
    mutable std::vector<NameSlot> name_slots_;
    mutable Grid grid_;   // the query's cropped grid, kept to spare an allocation per query

    // The index (rebuilt lazily; queries are const).
    struct Index {
        CandidateTable shaped_exact;      // by shape and content
        CandidateTable shaped_group;      // by shape and mask of filled cells
        CandidateTable shapeless_exact;   // by the multiset of names
        CandidateTable shapeless_group;   // by item count
        std::vector<std::size_t> toolrepair;
        std::unordered_map<std::string, std::size_t> cooking_exact, fuel_exact;
        std::vector<std::size_t> cooking_group, fuel_group;
    };
    mutable Index index_;
    mutable bool dirty_ = true;
};

}  // namespace engine
