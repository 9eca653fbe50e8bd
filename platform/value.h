#pragma once
// The one dynamic value type of the game layer. It is used only where data is
// truly open-ended: hook results combined by truthiness, records written by the
// value serializer, JSON for key-value storage, and definition fields that pass
// through to the engine untouched. Everything else is concrete C++.

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tolvane {

struct Table;
class NodeName;

class Value {
public:
    using TablePtr = std::shared_ptr<Table>;

    Value() = default;                       // nothing (nil)
    Value(std::nullptr_t) {}                 // nothing (nil)
    Value(bool b) : v_(b) {}
    Value(int n) : v_(static_cast<double>(n)) {}
    Value(long n) : v_(static_cast<double>(n)) {}
    Value(long long n) : v_(static_cast<double>(n)) {}
    Value(unsigned n) : v_(static_cast<double>(n)) {}
    Value(double n) : v_(n) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    // A node name is its text (a template, so no other type reaches it).
    template <std::same_as<NodeName> N>
    Value(const N& name) : v_(std::string(name.str())) {}
    Value(TablePtr t) : v_(std::move(t)) {}

    bool is_nil() const { return v_.index() == 0; }
    bool is_bool() const { return v_.index() == 1; }
    bool is_number() const { return v_.index() == 2; }
    bool is_string() const { return v_.index() == 3; }
    bool is_table() const { return v_.index() == 4; }

    // A value counts as true unless it is nothing or false; 0 and "" are true.
    bool truthy() const { return !(is_nil() || (is_bool() && !std::get<bool>(v_))); }

    bool as_bool(bool fallback = false) const { return is_bool() ? std::get<bool>(v_) : fallback; }
    double as_number(double fallback = 0) const { return is_number() ? std::get<double>(v_) : fallback; }
    const std::string& as_string() const;    // "" when not a string
    const TablePtr& as_table() const;        // null when not a table

    // Field access on a table value; reading a missing field gives nothing.
    const Value& operator[](const std::string& key) const;

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    std::variant<std::monostate, bool, double, std::string, TablePtr> v_;
};

// A table has a list part (1-based in the serialized form) and named fields.
struct Table {
    std::vector<Value> list;
    std::map<std::string, Value> fields;

    const Value& get(const std::string& key) const;
    void set(const std::string& key, Value v) { fields[key] = std::move(v); }
    bool operator==(const Table& o) const { return list == o.list && fields == o.fields; }
};

inline Value::TablePtr make_table() { return std::make_shared<Table>(); }

using Values = std::vector<Value>;

}  // namespace tolvane
