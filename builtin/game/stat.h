#pragma once
// Player statistics: the counters the host keeps per player and for the
// whole server, written compactly with SI prefixes in the statistics form.

#include <string>

namespace tolvane {

class Core;

// `value` with an SI prefix and `precision` digits ("1.234 M"); below 1000
// the value rounded up to a whole number ("13").
std::string number_to_si(double value, int precision = 3);

class StatModule {
public:
    explicit StatModule(Core& core) : core_(core) {}
    void start() {}

    // The statistics form of player `name`.
    std::string stat_formspec(const std::string& name) const;

private:
    Core& core_;
};

}  // namespace tolvane
