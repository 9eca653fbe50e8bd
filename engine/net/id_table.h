#pragma once
// A map from small integer keys to small values in one array (open
// addressing, linear probing): for lookups made for every object around
// every client, where a node-based hash map's pointer chasing shows.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine::net {

template <class Key, class Value>
class IdTable {
public:
    // The value stored for `key`, inserted as `value` when new; true when new.
    std::pair<Value*, bool> try_emplace(Key key, Value value) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& s = slots_[find(key)];
        if (s.used) return {&s.value, false};
        s = Slot{key, value, true};
        ++size_;
        return {&s.value, true};
    }
    // The value stored for `key`, or null.
    Value* find_value(Key key) {
        if (slots_.empty()) return nullptr;
        Slot& s = slots_[find(key)];
        return s.used ? &s.value : nullptr;
    }
    bool erase(Key key) {
        if (slots_.empty()) return false;
        const std::size_t mask = slots_.size() - 1;
        std::size_t hole = find(key);
        if (!slots_[hole].used) return false;
        // Later entries of the run move back over the hole, so that every
        // entry stays reachable from its home slot without gaps.
        for (std::size_t j = (hole + 1) & mask; slots_[j].used; j = (j + 1) & mask) {
            const std::size_t home = hash(slots_[j].key) & mask;
            const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
            if (stays) continue;
            slots_[hole] = slots_[j];
            hole = j;
        }
        slots_[hole].used = false;
        --size_;
        return true;
    }
    std::size_t size() const { return size_; }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };
    static std::size_t hash(Key key) {
        std::uint64_t k = static_cast<std::uint64_t>(key);
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        return static_cast<std::size_t>(k);
    }
    // The slot holding `key`, or the empty slot where it would go.
    std::size_t find(Key key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash(key) & mask;
        while (slots_[i].used && !(slots_[i].key == key)) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.used) slots_[find(s.key)] = s;
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace engine::net
