#pragma once
// A world with the castle package (and the stairs and doors it calls) on an
// empty map, a stone floor at y 0 and two players, for the castle's tests.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/world_fixture.h"

namespace castle_test {

using tolvane::ItemStack;
using tolvane::Node;
using tolvane::ObjectRef;
using tolvane::Pos;

inline test::WorldOptions castle_options(std::vector<std::pair<std::string, std::string>> settings = {},
                                         std::vector<test::Package> extra = {}) {
    test::WorldOptions o;
    o.packages = {"castle"};
    for (auto& p : extra) o.packages.push_back(std::move(p));
    o.settings = std::move(settings);
    return o;
}

// How many items of `name` a list of stacks holds.
inline int count_of(const std::vector<ItemStack>& list, const std::string& name) {
    int n = 0;
    for (const ItemStack& s : list)
        if (s.name == name) n += s.count;
    return n;
}

// An empty package that only counts as installed.
inline tolvane::PackageInfo installed(const std::string& name) {
    return tolvane::PackageInfo{name, {}, {}, [](tolvane::Core&) {}};
}

}  // namespace castle_test
