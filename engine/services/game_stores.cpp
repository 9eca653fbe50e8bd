#include "engine/services/game_stores.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/file_util.h"

namespace engine {

using tolvane::Error;
using tolvane::Result;

namespace {

using json = nlohmann::json;

Result<json> read_json_object(const std::filesystem::path& file) {
    auto text = read_file(file);
    if (!text) return json::object();
    json j = json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Error(file.string() + " is not a JSON object; it is left as it is");
    return j;
}

}  // namespace

Result<void> JsonFileStringStore::load(const std::filesystem::path& file) {
    file_ = file;
    values_.clear();
    auto j = read_json_object(file);
    if (!j) return j.error();
    for (auto it = j.value().begin(); it != j.value().end(); ++it)
        if (it.value().is_string()) values_[it.key()] = it.value().get<std::string>();
    return {};
}

std::optional<std::string> JsonFileStringStore::get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool JsonFileStringStore::put(const std::string& key, const std::string& value) {
    values_[key] = value;
    dirty_ = true;
    return true;
}

bool JsonFileStringStore::remove(const std::string& key) {
    if (values_.erase(key) == 0) return false;
    dirty_ = true;
    return true;
}

Result<void> JsonFileStringStore::save() {
    if (!dirty_ || file_.empty()) return {};
    json j = json::object();
    for (const auto& [k, v] : values_) j[k] = v;
    std::string text;
    try {
        text = j.dump(1, '\t', false, json::error_handler_t::replace);
    } catch (const json::exception& e) {
        return Error(std::string("key-value storage not saved: ") + e.what());
    }
    Result<void> s = write_file_atomic(file_, text + "\n");
    if (s.ok()) dirty_ = false;
    return s;
}

Result<void> JsonFileCounterStore::load(const std::filesystem::path& file) {
    file_ = file;
    values_.clear();
    auto j = read_json_object(file);
    if (!j) return j.error();
    for (auto it = j.value().begin(); it != j.value().end(); ++it)
        if (it.value().is_number()) values_[it.key()] = it.value().get<double>();
    return {};
}

double JsonFileCounterStore::get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? 0 : it->second;
}

void JsonFileCounterStore::add(const std::string& key, double amount) {
    if (!std::isfinite(amount)) return;
    values_[key] += amount;
    dirty_ = true;
}

Result<void> JsonFileCounterStore::save() {
    if (!dirty_ || file_.empty()) return {};
    json j = json::object();
    for (const auto& [k, v] : values_) j[k] = v;
    Result<void> s = write_file_atomic(file_, j.dump(1, '\t', false, json::error_handler_t::replace) + "\n");
    if (s.ok()) dirty_ = false;
    return s;
}

void count_stat(CounterStore& store, const std::string& player, const std::string& stat, double amount) {
    store.add("player|" + stat + "|" + player, amount);
    store.add("total|" + stat, amount);
}

}  // namespace engine
