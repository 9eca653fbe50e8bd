/*
 * Adds an event's amount to two counters, one per player and one server-wide.
 */
#include "engine/services/game_stores.h"

namespace engine {

void count_stat(CounterStore& store, const std::string& player, const std::string& stat, double amount) {
    store.add("player|" + stat + "|" + player, amount);
    store.add("total|" + stat, amount);
}

}  // namespace engine
