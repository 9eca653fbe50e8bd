#pragma once
// The small package "bt" the building tests register their nodes in, and a
// world fixture that loads it.

#include <string>
#include <vector>

#include "tests/support/world_fixture.h"

namespace building_test {

// What the package's callbacks saw, for the tests to read back.
struct Trace {
    std::vector<std::string> events;
    void add(std::string e) { events.push_back(std::move(e)); }
    bool has(const std::string& e) const;
};
Trace& trace();

// Nodes: bt:stone (cracky 3), bt:dirt, bt:snow (walkable, buildable_to),
// bt:sand (falling), bt:leafsand (falling, leveled 8 to 64... see the source),
// bt:pumice (falling, float), bt:water (liquid source), bt:torch (wallmounted,
// attached, not walkable), bt:flower (attached), bt:chair (facedir),
// bt:clicker (on_rightclick), bt:nodrop (drop ""), bt:empty_table (a drop
// record without items), bt:rare0, bt:two_of_three, bt:by_tool, bt:leaves
// (rare sapling else leaves), bt:locked (can_dig refuses), bt:sapling;
// tools bt:pick (10 uses), bt:quiet_pick (after_use answers nothing),
// bt:shovel_x; craft items bt:apple (eat 2, replaced by bt:core), bt:core.
tolvane::PackageInfo package();

test::WorldOptions options(std::vector<std::pair<std::string, std::string>> settings = {});

}  // namespace building_test
