/*
 * Converts values to JSON text and back, and keeps that text in the host's string store. Both
 * directions are recursive walks with the same depth limit, but writing refuses a value that is
 * nested too deeply, while reading replaces the part beyond the limit with nothing. ModStorage
 * holds no data itself: kv_put and kv_get convert on each call, and kv_rename moves the raw text.
 */
#include "builtin/storage.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "builtin/game/core.h"
#include "platform/serialize.h"

namespace tolvane {

namespace {

using json = nlohmann::json;

constexpr int max_depth = 64;

// The outermost value has depth 0, so depth 64 still passes and 65 fails. After a false result,
// out may be partly filled and must be dropped.
bool to_json(const Value& v, json& out, int depth) {
    if (depth > max_depth) return false;
    if (v.is_nil()) {
        out = nullptr;
    } else if (v.is_bool()) {
        out = v.as_bool();
    } else if (v.is_number()) {
        const double n = v.as_number();
        if (!std::isfinite(n)) return false;
        // Whole numbers below 2^53 in magnitude are written as integers, so 3.0 is stored as 3;
        // other finite numbers stay floating point.
        if (n == std::floor(n) && std::fabs(n) < 9.007199254740992e15) out = static_cast<std::int64_t>(n);
        else out = n;
    } else if (v.is_string()) {
        out = v.as_string();
    } else {
        const auto& t = v.as_table();
        if (!t) return false;
        if (!t->list.empty() && !t->fields.empty()) return false;   // neither an array nor an object
        if (!t->list.empty()) {
            out = json::array();
            for (const auto& e : t->list) {
                json j;
                if (!to_json(e, j, depth + 1)) return false;
                out.push_back(std::move(j));
            }
        } else {
            // A table with no entries at all lands here too, so an empty list is stored as {}.
            out = json::object();
            for (const auto& [k, e] : t->fields) {
                json j;
                if (!to_json(e, j, depth + 1)) return false;
                out[k] = std::move(j);
            }
        }
    }
    return true;
}

Value from_json(const json& j, int depth) {
    if (depth > max_depth) return {};
    switch (j.type()) {
    case json::value_t::boolean: return j.get<bool>();
    case json::value_t::number_integer: return static_cast<double>(j.get<std::int64_t>());
    case json::value_t::number_unsigned: return static_cast<double>(j.get<std::uint64_t>());
    case json::value_t::number_float: return j.get<double>();
    case json::value_t::string: return j.get<std::string>();
    case json::value_t::array: {
        auto t = make_table();
        // A null element is kept as an empty value, so later entries don't shift: [1,null,2] gives
        // three entries.
        for (const auto& e : j) t->list.push_back(from_json(e, depth + 1));
        return t;
    }
    case json::value_t::object: {
        auto t = make_table();
        for (auto it = j.begin(); it != j.end(); ++it) t->fields[it.key()] = from_json(it.value(), depth + 1);
        return t;
    }
    default: return {};
    }
}

}  // namespace

std::optional<std::string> value_to_json(const Value& value) {
    json j;
    if (!to_json(value, j, 0)) return std::nullopt;
    try {
        return j.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;   // text that is not UTF-8
    }
}

Value json_to_value(const std::string& text) {
    // With exceptions turned off, malformed text yields a discarded value for the next line to
    // test instead of throwing.
    json j = json::parse(text, nullptr, false, false);
    if (j.is_discarded()) return {};
    return from_json(j, 0);
}

std::optional<bool> ModStorage::kv_put(const std::string& key, const Value& value) {
    auto text = value_to_json(value);
    if (!text) {
        core_.log(LogLevel::error, "kv_put: Error in json serialize key=" + key + " value=" + serialize(value));
        return std::nullopt;
    }
    // An empty value is stored as the text null, which kv_get later returns just like an absent
    // key.
    return core_.host().storage_put(key, *text);
}

Value ModStorage::kv_get(const std::string& key) const {
    auto text = core_.host().storage_get(key);
    if (!text) return {};
    return json_to_value(*text);
}

void ModStorage::kv_rename(const std::string& old_key, const std::string& new_key) {
    Host& host = core_.host();
    // The text is read before the old key is removed, so it is still at hand when both keys are
    // the same.
    auto text = host.storage_get(old_key);
    host.storage_remove(old_key);
    // Nothing under the old key: the new key ends up holding nothing too.
    if (text) host.storage_put(new_key, *text);
    else host.storage_remove(new_key);
}

}  // namespace tolvane
