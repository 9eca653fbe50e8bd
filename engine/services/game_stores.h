#pragma once
// The small stores behind the game's key-value storage and statistics, as
// interfaces so the world database can take them over: a string store (text
// keys to text values) and a counter store (text keys to numbers).
//
// Statistics counts what players do under "player|{stat}|{name}" and
// "total|{stat}" (stats: chat craft damage die dig drop join move place punch use).

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/result.h"

namespace engine {

class StringStore {
public:
    virtual ~StringStore() = default;
    virtual std::optional<std::string> get(const std::string& key) const = 0;
    virtual bool put(const std::string& key, const std::string& value) = 0;
    virtual bool remove(const std::string& key) = 0;
};

class CounterStore {
public:
    virtual ~CounterStore() = default;
    virtual double get(const std::string& key) const = 0;   // 0 when never counted
    virtual void add(const std::string& key, double amount) = 0;
};

// A string store kept in memory and written as one JSON object to a file in
// the world directory ("mod_storage.json") by save().
class JsonFileStringStore : public StringStore {
public:
    // Reads the file; a missing file is an empty store.
    tolvane::Result<void> load(const std::filesystem::path& file);
    std::optional<std::string> get(const std::string& key) const override;
    bool put(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;
    // Writes the file safely when something changed.
    tolvane::Result<void> save();

private:
    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
    bool dirty_ = false;
};

// Counters in memory, written as one JSON object ("stats.json") by save().
class JsonFileCounterStore : public CounterStore {
public:
    tolvane::Result<void> load(const std::filesystem::path& file);
    double get(const std::string& key) const override;
    void add(const std::string& key, double amount) override;
    tolvane::Result<void> save();

private:
    std::filesystem::path file_;
    std::map<std::string, double> values_;
    bool dirty_ = false;
};

// Counts one event of `stat` for `player` and for the server.
void count_stat(CounterStore& store, const std::string& player, const std::string& stat, double amount = 1);

}  // namespace engine
