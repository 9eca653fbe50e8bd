#pragma once
// The small stores behind the game's key-value storage and statistics, as
// interfaces so the world database can take them over: a string store (text
// keys to text values) and a counter store (text keys to numbers).
//
// Statistics counts what players do under "player|{stat}|{name}" and
// "total|{stat}" (stats: chat craft damage die dig drop join move place punch use).

#include <optional>
#include <string>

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

// Counts one event of `stat` for `player` and for the server.
void count_stat(CounterStore& store, const std::string& player, const std::string& stat, double amount = 1);

}  // namespace engine
