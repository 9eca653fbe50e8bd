#pragma once
// Key-value storage for packages: any value (number, text, flag, list, map,
// nested) stored as JSON text in the host's string store.

#include <optional>
#include <string>

#include "platform/value.h"

namespace tolvane {

class Core;

// A value as JSON text; nothing when it cannot be written (a table with both
// list and named fields, a number that is not finite, nesting deeper than 64).
std::optional<std::string> value_to_json(const Value& value);
// JSON text as a value: arrays become lists, objects named fields, null
// nothing. Text that is not JSON gives nothing.
Value json_to_value(const std::string& text);

class ModStorage {
public:
    explicit ModStorage(Core& core) : core_(core) {}
    void start() {}

    // Stores `value` under `key`; the store's answer, or nothing when the
    // value cannot be written as JSON (logged, nothing stored).
    std::optional<bool> kv_put(const std::string& key, const Value& value);
    // The value under `key`; nothing when the key holds nothing.
    Value kv_get(const std::string& key) const;
    // Moves the stored text from one key to the other.
    void kv_rename(const std::string& old_key, const std::string& new_key);

private:
    Core& core_;
};

}  // namespace tolvane
