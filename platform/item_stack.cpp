/*
 * Implements the item text form, the stacking arithmetic, and the slot lists and text fields built
 * on them. Parsing and writing item strings are a matched pair, and both single stacks and slot
 * lists add items through one merge routine that hands back whatever did not fit. Inventory
 * queries look lists up without creating them, so reading a missing list leaves the inventory
 * unchanged. Node metadata keeps numbers as text and converts to and from a table record in which
 * each slot is an item string. An inventory without a registry uses a stack limit of 99 and leaves
 * aliases as written.
 */
#include "platform/item_stack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/item_def.h"

namespace tolvane {

namespace {

constexpr int max_u16 = 65535;
// A tool whose accumulated wear reaches this breaks.
constexpr int wear_breaks_at = 65536;

// Saturates where a plain cast would wrap: 70000 becomes 65535 instead of 4464, and -5 becomes 0
// instead of 65531.
std::uint16_t clamp_u16(int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, max_u16)); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A whole number of digits only, 0..65535.
bool read_u16(std::string_view text, std::size_t& pos, int& out) {
    std::size_t start = pos;
    long v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + (text[pos] - '0');
        // Checked after each digit, so v never passes 655359 and a long run of digits cannot
        // overflow it.
        if (v > max_u16) return false;
        ++pos;
    }
    if (pos == start) return false;
    // The number must end at whitespace or the end of the text, so "12x" is refused rather than
    // read as 12. On failure out is untouched, though pos may have moved.
    if (pos < text.size() && !is_space(text[pos])) return false;
    out = static_cast<int>(v);
    return true;
}

int stack_max_of(const ItemStack& s, const ItemDefs* defs) { return defs ? s.stack_max(*defs) : 99; }

// Merges `item` into `slot` as far as `max` allows; returns the leftover.
ItemStack merge_into(ItemStack& slot, const ItemStack& item, int max) {
    if (item.empty()) return {};
    // An empty slot takes over the name, wear and metadata along with the count. With a max of 99,
    // an item of 150 leaves 99 in the slot and returns 51.
    if (slot.empty()) {
        const int n = std::min<int>(item.count, max);
        slot = item;
        slot.count = clamp_u16(n);
        ItemStack left = item;
        left.count = clamp_u16(item.count - n);
        return left.count == 0 ? ItemStack() : left;
    }
    // A slot holds one wear and one metadata value for all its items, so stacks that differ in
    // either cannot merge and the item comes back whole.
    if (slot.name != item.name || slot.wear != item.wear || slot.metadata != item.metadata) return item;
    // A slot can already hold more than max, since set_stack does not check the limit. With 120 in
    // the slot and a max of 99, room is 0; without the floor it would be -21 and the merge would
    // pull items out of the slot.
    const int room = std::max(0, max - static_cast<int>(slot.count));
    const int n = std::min<int>(room, item.count);
    slot.count = clamp_u16(slot.count + n);
    ItemStack left = item;
    left.count = clamp_u16(item.count - n);
    return left.count == 0 ? ItemStack() : left;
}

// Existing stacks of the same item first, then empty slots.
ItemStack add_to_slots(std::vector<ItemStack>& slots, ItemStack item, const ItemDefs* defs) {
    if (item.empty()) return {};
    const int max = stack_max_of(item, defs);
    // item shrinks to the leftover after each merge and carries over into the second pass. With a
    // max of 99 and slots of empty and 90, adding 20 tops the second slot up to 99 and then puts
    // 11 in the first.
    for (ItemStack& slot : slots) {
        if (slot.empty()) continue;
        item = merge_into(slot, item, max);
        if (item.empty()) return {};
    }
    for (ItemStack& slot : slots) {
        if (!slot.empty()) continue;
        item = merge_into(slot, item, max);
        if (item.empty()) return {};
    }
    return item;
}

// Tries 15 digits first for readable text and reads it back; if that changed the value, 17 digits
// are enough to restore any finite double. So 0.1 stays "0.1", while 0.1 + 0.2 needs
// "0.30000000000000004".
std::string format_float(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace

ItemStack::ItemStack(std::string n, int c, int w, std::string meta)
    : name(std::move(n)), count(clamp_u16(c)), wear(clamp_u16(w)), metadata(std::move(meta)) {}

// The parts are positional, and each may be left out only if all after it are too. One malformed
// part rejects the whole text, so callers never get a half-read stack.
ItemStack ItemStack::parse(const std::string& text, const ItemDefs* defs) {
    std::string_view t(text);
    std::size_t pos = 0;
    auto skip = [&] {
        while (pos < t.size() && is_space(t[pos])) ++pos;
    };
    skip();
    const std::size_t name_start = pos;
    while (pos < t.size() && !is_space(t[pos])) ++pos;
    ItemStack s;
    s.name = std::string(t.substr(name_start, pos - name_start));
    s.count = 1;
    if (s.name.empty()) return {};
    skip();
    if (pos < t.size()) {
        int count = 0;
        if (!read_u16(t, pos, count)) return {};
        s.count = static_cast<std::uint16_t>(count);
        skip();
    }
    if (pos < t.size()) {
        int wear = 0;
        if (!read_u16(t, pos, wear)) return {};
        s.wear = static_cast<std::uint16_t>(wear);
        skip();
    }
    if (pos < t.size()) {
        if (t[pos] != '"') return {};
        ++pos;
        bool closed = false;
        while (pos < t.size()) {
            char c = t[pos++];
            if (c == '"') {
                closed = true;
                break;
            }
            // A backslash makes the next character literal, whatever it is, which undoes the
            // escaping in to_string. A backslash with nothing after it fails the parse.
            if (c == '\\') {
                if (pos >= t.size()) return {};
                c = t[pos++];
            }
            s.metadata += c;
        }
        if (!closed) return {};
        skip();
        if (pos < t.size()) return {};
    }
    if (defs) s.name = defs->resolve_alias(s.name);
    // Catches a written count of 0: "stone 0" gives a default stack, not one that still has a
    // name.
    if (s.empty()) return {};
    return s;
}

std::string ItemStack::to_string() const {
    if (empty()) return {};
    std::string out = name;
    // A later part forces the earlier ones out even at their defaults, because parse tells them
    // apart by position. One item with no wear and metadata x is written as name 1 0 "x".
    if (count != 1 || wear != 0 || !metadata.empty()) out += " " + std::to_string(count);
    if (wear != 0 || !metadata.empty()) out += " " + std::to_string(wear);
    if (!metadata.empty()) {
        out += " \"";
        for (char c : metadata) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

ItemStack ItemStack::take_item(int n) {
    if (n <= 0 || empty()) return {};
    ItemStack taken = *this;
    const int k = std::min<int>(n, count);
    taken.count = static_cast<std::uint16_t>(k);
    count = static_cast<std::uint16_t>(count - k);
    // Clearing also drops name, wear and metadata, so a used-up stack compares equal to a default
    // one. The returned stack was copied beforehand and keeps them.
    if (count == 0) clear();
    return taken;
}

ItemStack ItemStack::peek_item(int n) const {
    if (n <= 0 || empty()) return {};
    ItemStack copy = *this;
    copy.count = static_cast<std::uint16_t>(std::min<int>(n, count));
    return copy;
}

int ItemStack::stack_max(const ItemDefs& defs) const {
    const ItemDef* def = defs.find_item(name);
    return def ? def->stack_max_value() : 99;
}

int ItemStack::free_space(const ItemDefs& defs) const {
    if (empty()) return stack_max(defs);
    // A stack already over its limit reports 0, not a negative number.
    return std::max(0, stack_max(defs) - static_cast<int>(count));
}

bool ItemStack::add_wear(int amount, const ItemDefs& defs) {
    if (amount <= 0 || empty()) return false;
    const ItemDef* def = defs.find_item(name);
    if (!def || def->type != ItemType::tool) return false;
    // The sum is taken in int, before narrowing, so it cannot wrap past the limit. At wear 65000,
    // adding 535 gives 65535 and the tool survives; adding 536 breaks it.
    if (static_cast<int>(wear) + amount >= wear_breaks_at) clear();
    else wear = static_cast<std::uint16_t>(wear + amount);
    return true;
}

ItemStack ItemStack::add_item(const ItemStack& other, const ItemDefs& defs) {
    // The limit comes from other because this stack may be empty and have no name to look up. When
    // both hold items, they merge only under the same name, so the limit is the same.
    return merge_into(*this, other, other.stack_max(defs));
}

bool ItemStack::item_fits(const ItemStack& other, const ItemDefs& defs) const {
    // Runs the real merge on a copy, so the answer follows the same rules as add_item.
    ItemStack copy = *this;
    return copy.add_item(other, defs).empty();
}

// ------------------------------------------------------------------ Inventory

int Inventory::get_size(const std::string& list) const {
    auto it = lists_.find(list);
    return it == lists_.end() ? 0 : static_cast<int>(it->second.slots.size());
}

void Inventory::set_size(const std::string& list, int size) {
    ++revision_;
    if (size <= 0) {
        lists_.erase(list);
        return;
    }
    // Creates the list if it is missing. Growing adds empty slots at the end; shrinking drops the
    // last slots with their contents.
    lists_[list].slots.resize(static_cast<std::size_t>(size));
}

int Inventory::get_width(const std::string& list) const {
    auto it = lists_.find(list);
    return it == lists_.end() ? 0 : it->second.width;
}

void Inventory::set_width(const std::string& list, int width) {
    auto it = lists_.find(list);
    if (it == lists_.end()) return;
    it->second.width = std::max(0, width);
    ++revision_;
}

ItemStack Inventory::get_stack(const std::string& list, int index) const {
    auto it = lists_.find(list);
    if (it == lists_.end() || index < 0 || index >= static_cast<int>(it->second.slots.size())) return {};
    return it->second.slots[static_cast<std::size_t>(index)];
}

bool Inventory::set_stack(const std::string& list, int index, const ItemStack& stack) {
    auto it = lists_.find(list);
    if (it == lists_.end() || index < 0 || index >= static_cast<int>(it->second.slots.size())) return false;
    // A stack with a name but a count of 0 is stored as a default one, so empty slots compare
    // equal.
    it->second.slots[static_cast<std::size_t>(index)] = stack.empty() ? ItemStack() : stack;
    ++revision_;
    return true;
}

std::vector<ItemStack> Inventory::get_list(const std::string& list) const {
    auto it = lists_.find(list);
    return it == lists_.end() ? std::vector<ItemStack>{} : it->second.slots;
}

// An existing list keeps its size; a new one takes the size of `stacks`.
void Inventory::set_list(const std::string& list, const std::vector<ItemStack>& stacks) {
    auto it = lists_.find(list);
    if (it == lists_.end()) {
        if (stacks.empty()) return;
        it = lists_.emplace(list, InventoryList{}).first;
        it->second.slots.resize(stacks.size());
    }
    auto& slots = it->second.slots;
    // Every slot is overwritten. A three-slot list given one stack ends with two empty slots;
    // given five, it ignores the last two.
    for (std::size_t i = 0; i < slots.size(); ++i)
        slots[i] = i < stacks.size() && !stacks[i].empty() ? stacks[i] : ItemStack();
    ++revision_;
}

bool Inventory::is_empty(const std::string& list) const {
    auto it = lists_.find(list);
    if (it == lists_.end()) return true;
    return std::all_of(it->second.slots.begin(), it->second.slots.end(), [](const ItemStack& s) { return s.empty(); });
}

ItemStack Inventory::add_item(const std::string& list, const ItemStack& stack) {
    auto it = lists_.find(list);
    if (it == lists_.end()) return stack;
    ItemStack left = add_to_slots(it->second.slots, stack, defs_);
    // The revision stays put when nothing went in, as with a full list.
    if (!(left == stack)) ++revision_;
    return left;
}

bool Inventory::room_for_item(const std::string& list, const ItemStack& stack) const {
    auto it = lists_.find(list);
    if (it == lists_.end()) return stack.empty();
    std::vector<ItemStack> copy = it->second.slots;
    return add_to_slots(copy, stack, defs_).empty();
}

bool Inventory::contains_item(const std::string& list, const ItemStack& stack) const {
    auto it = lists_.find(list);
    if (it == lists_.end()) return stack.empty();
    // Counts by name across slots, ignoring wear and metadata. Wanting 10 from slots of 6 and 5
    // goes 10, 4, -1 and succeeds at the second.
    int wanted = stack.count;
    for (const ItemStack& s : it->second.slots) {
        if (s.empty() || s.name != stack.name) continue;
        wanted -= s.count;
        if (wanted <= 0) return true;
    }
    return wanted <= 0;
}

// Takes from the last slots first, so the front of a list stays filled.
ItemStack Inventory::remove_item(const std::string& list, const ItemStack& stack) {
    auto it = lists_.find(list);
    if (it == lists_.end() || stack.empty()) return {};
    ItemStack removed;
    int wanted = stack.count;
    auto& slots = it->second.slots;
    // i runs one above the slot it names, so the unsigned counter stops at 0 without wrapping.
    // Removing 7 from slots of 5 and 5 empties the last and leaves 3 in the first.
    for (std::size_t i = slots.size(); i > 0 && wanted > 0; --i) {
        ItemStack& s = slots[i - 1];
        if (s.empty() || s.name != stack.name) continue;
        ItemStack taken = s.take_item(wanted);
        wanted -= taken.count;
        if (removed.empty()) removed = taken;
        else removed.count = clamp_u16(removed.count + taken.count);
    }
    if (!removed.empty()) ++revision_;
    return removed;
}

// ------------------------------------------------------------------- NodeMeta

std::string NodeMeta::get_string(const std::string& key) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? std::string() : it->second;
}

void NodeMeta::set_string(const std::string& key, const std::string& value) {
    // Empty values are never stored, so an absent key and an empty one read the same.
    if (value.empty()) fields_.erase(key);
    else fields_[key] = value;
    ++revision_;
}

long long NodeMeta::get_int(const std::string& key) const {
    auto it = fields_.find(key);
    if (it == fields_.end()) return 0;
    // Reads the leading number and ignores the rest: "2.5" gives 2, and text without a leading
    // number gives 0.
    return std::strtoll(it->second.c_str(), nullptr, 10);
}

void NodeMeta::set_int(const std::string& key, long long value) { set_string(key, std::to_string(value)); }

double NodeMeta::get_float(const std::string& key) const {
    auto it = fields_.find(key);
    if (it == fields_.end()) return 0;
    return std::strtod(it->second.c_str(), nullptr);
}

void NodeMeta::set_float(const std::string& key, double value) { set_string(key, format_float(value)); }

Value NodeMeta::to_table() const {
    auto fields = make_table();
    for (const auto& [k, v] : fields_) fields->set(k, v);
    auto inventory = make_table();
    for (const auto& [name, list] : inventory_.lists()) {
        auto items = make_table();
        // Empty slots are written as "" to hold their place, since from_table takes the list's
        // size from the number of entries.
        for (const ItemStack& s : list.slots) items->list.push_back(s.to_string());
        inventory->set(name, items);
    }
    auto t = make_table();
    t->set("fields", fields);
    t->set("inventory", inventory);
    return t;
}

bool NodeMeta::from_table(const Value& table) {
    if (!table.is_table() || !table.as_table()) return false;
    const Value& fields = table["fields"];
    const Value& inventory = table["inventory"];
    // Both parts are checked before anything is cleared, so a refused record leaves the metadata
    // as it was. A nil part is accepted and simply leaves that side empty.
    if ((!fields.is_nil() && !fields.is_table()) || (!inventory.is_nil() && !inventory.is_table())) return false;
    fields_.clear();
    if (fields.is_table() && fields.as_table())
        for (const auto& [k, v] : fields.as_table()->fields) {
            // Empty strings are skipped, as in set_string, and numbers become text; values of
            // other kinds are dropped.
            if (v.is_string() && !v.as_string().empty()) fields_[k] = v.as_string();
            else if (v.is_number()) fields_[k] = format_float(v.as_number());
        }
    // Removes the lists but keeps the registry pointer, which the parsing below needs. The
    // inventory's revision goes up rather than back to 0, so the combined revision never falls.
    inventory_.clear();
    if (inventory.is_table() && inventory.as_table()) {
        for (const auto& [name, items] : inventory.as_table()->fields) {
            if (!items.is_table() || !items.as_table()) continue;
            const auto& list = items.as_table()->list;
            if (list.empty()) continue;
            std::vector<ItemStack> stacks;
            stacks.reserve(list.size());
            for (const Value& s : list) stacks.push_back(ItemStack::parse(s.as_string(), inventory_.defs()));
            inventory_.set_size(name, static_cast<int>(stacks.size()));
            inventory_.set_list(name, stacks);
        }
    }
    ++revision_;
    return true;
}

}  // namespace tolvane
