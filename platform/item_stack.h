#pragma once
// Item stacks and their text form, inventories and node metadata.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/value.h"

namespace tolvane {

struct ItemDef;

// Looks item definitions up by name, following one alias step; nothing when
// the name is unknown. The game's registries are the one store of
// definitions; the engine reads them through this.
class ItemDefs {
public:
    virtual ~ItemDefs() = default;
    virtual const ItemDef* find_item(const std::string& name) const = 0;   // null when unknown
    virtual std::string resolve_alias(const std::string& name) const = 0;  // the target, or the name itself
    // Every registered definition (aliases not repeated), in no set order.
    virtual std::vector<const ItemDef*> all_items() const = 0;
};

// A name, a count, a wear (0..65535, 65535 a worn-out tool) and metadata text.
// Text form: "name", "name count", "name count wear", "name count wear \"meta\"".
struct ItemStack {
    std::string name;
    std::uint16_t count = 0;
    std::uint16_t wear = 0;
    std::string metadata;

    ItemStack() = default;
    ItemStack(std::string n, int c = 1, int w = 0, std::string meta = {});
    // A node's name stands for the item of that name, as its text did.
    template <std::same_as<NodeName> N>
    ItemStack(const N& n, int c = 1, int w = 0, std::string meta = {}) : ItemStack(n.str(), c, w, std::move(meta)) {}

    // Parses an item string; aliases are resolved when a registry is given.
    // Unparseable text gives an empty stack.
    static ItemStack parse(const std::string& text, const ItemDefs* defs = nullptr);
    std::string to_string() const;   // the shortest text form; "" when empty

    bool empty() const { return name.empty() || count == 0; }   // no name or no items
    void clear() { *this = ItemStack(); }                       // makes it empty
    // Takes up to n items off this stack and returns them as a stack.
    ItemStack take_item(int n = 1);
    // Copy of up to n items without changing this stack.
    ItemStack peek_item(int n = 1) const;

    // Definition-dependent helpers (the registry answers stack_max and type).
    int stack_max(const ItemDefs& defs) const;    // most items one slot holds
    int free_space(const ItemDefs& defs) const;   // how many more fit on this stack
    // Adds wear; a tool that reaches 65536 breaks and the stack becomes empty.
    // Returns false when the item is not a tool or the amount is not positive.
    bool add_wear(int amount, const ItemDefs& defs);
    // Merges as much of `other` into this stack as fits; returns the leftover.
    ItemStack add_item(const ItemStack& other, const ItemDefs& defs);
    bool item_fits(const ItemStack& other, const ItemDefs& defs) const;   // all of `other` would merge in

    friend bool operator==(const ItemStack& a, const ItemStack& b) {
        return a.name == b.name && a.count == b.count && a.wear == b.wear && a.metadata == b.metadata;
    }
};

// One named list of slots.
struct InventoryList {
    int width = 0;
    std::vector<ItemStack> slots;
};

// Named lists of item stacks (a player's "main" and craft lists, a chest's "main").
// Every change bumps `revision` so storage and network see what changed.
class Inventory {
public:
    explicit Inventory(const ItemDefs* defs = nullptr) : defs_(defs) {}

    void set_defs(const ItemDefs* defs) { defs_ = defs; }   // the registry stack sizes come from
    const ItemDefs* defs() const { return defs_; }          // that registry, or null

    bool has_list(const std::string& list) const { return lists_.count(list) != 0; }   // the list exists
    int get_size(const std::string& list) const;         // slots; 0 when there is no such list
    void set_size(const std::string& list, int size);   // size 0 removes the list
    int get_width(const std::string& list) const;         // columns of a crafting grid; 0 when unset
    void set_width(const std::string& list, int width);   // sets them on an existing list
    ItemStack get_stack(const std::string& list, int index) const;   // index from 0
    bool set_stack(const std::string& list, int index, const ItemStack& stack);   // false outside the list
    std::vector<ItemStack> get_list(const std::string& list) const;                // every slot, in order
    void set_list(const std::string& list, const std::vector<ItemStack>& stacks);  // fills the slots; a new list takes its size
    bool is_empty(const std::string& list) const;                                 // no items in any slot

    // Adds to the first slots that can take it; returns what did not fit.
    ItemStack add_item(const std::string& list, const ItemStack& stack);
    bool room_for_item(const std::string& list, const ItemStack& stack) const;   // all of it would fit
    bool contains_item(const std::string& list, const ItemStack& stack) const;   // at least that many of the name
    // Removes up to stack.count items of that name; returns what was removed.
    ItemStack remove_item(const std::string& list, const ItemStack& stack);

    const std::map<std::string, InventoryList>& lists() const { return lists_; }   // every list by name
    std::uint64_t revision() const { return revision_; }                          // grows with every change
    void clear() { lists_.clear(); ++revision_; }                                  // removes every list

private:
    const ItemDefs* defs_;
    std::map<std::string, InventoryList> lists_;
    std::uint64_t revision_ = 0;
};

// Per-node text fields and inventory lists ("infotext", "formspec", "owner", "main"...).
class NodeMeta {
public:
    explicit NodeMeta(const ItemDefs* defs = nullptr) : inventory_(defs) {}

    std::string get_string(const std::string& key) const;                // "" when absent
    void set_string(const std::string& key, const std::string& value);   // "" removes
    long long get_int(const std::string& key) const;                     // 0 when absent
    void set_int(const std::string& key, long long value);               // stored as text
    double get_float(const std::string& key) const;                      // 0 when absent
    void set_float(const std::string& key, double value);                // stored as text

    Inventory& inventory() { return inventory_; }                                   // its named lists
    const Inventory& inventory() const { return inventory_; }
    const std::map<std::string, std::string>& fields() const { return fields_; }   // every text field
    bool empty() const { return fields_.empty() && inventory_.lists().empty(); }   // no fields, no lists

    // The metadata as a record {fields = {...}, inventory = {list = {itemstrings}}}.
    Value to_table() const;
    // Replaces everything from such a record; false when it is not one.
    bool from_table(const Value& table);

    std::uint64_t revision() const { return revision_ + inventory_.revision(); }   // grows with every change

private:
    std::map<std::string, std::string> fields_;
    Inventory inventory_;
    std::uint64_t revision_ = 0;
};

}  // namespace tolvane
