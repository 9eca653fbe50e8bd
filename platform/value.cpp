/*
 * Reads that meet the wrong type or a missing field return references to shared constants, so
 * lookups chain without checks; equality goes by content, down through nested tables.
 */
#include "platform/value.h"

namespace tolvane {

namespace {
const Value nil_value;
const std::string empty_string;
const Value::TablePtr null_table;
}  // namespace

const std::string& Value::as_string() const { return is_string() ? std::get<std::string>(v_) : empty_string; }

const Value::TablePtr& Value::as_table() const { return is_table() ? std::get<TablePtr>(v_) : null_table; }

const Value& Value::operator[](const std::string& key) const {
    if (!is_table() || !std::get<TablePtr>(v_)) return nil_value;
    return std::get<TablePtr>(v_)->get(key);
}

bool Value::operator==(const Value& o) const {
    if (v_.index() != o.v_.index()) return false;
    if (is_table()) {
        const auto& a = std::get<TablePtr>(v_);
        const auto& b = std::get<TablePtr>(o.v_);
        // A table shared by both sides is equal without a walk, even if it holds a NaN; two null
        // pointers also match here.
        if (a == b) return true;
        if (!a || !b) return false;
        return *a == *b;
    }
    return v_ == o.v_;
}

const Value& Table::get(const std::string& key) const {
    auto it = fields.find(key);
    // A found reference lasts only as long as its field and table.
    return it == fields.end() ? nil_value : it->second;
}

}  // namespace tolvane
