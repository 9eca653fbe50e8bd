#pragma once
// Worlds with the weapons-and-fire packages on an empty map, and small
// helpers their tests share.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "builtin/game/core.h"
#include "engine/engine_content.h"
#include "games/tolvane_game/mods/fire/fire.h"
#include "tests/support/world_fixture.h"

namespace fire_test {

using tolvane::AbmDef;
using tolvane::ItemStack;
using tolvane::Node;
using tolvane::ObjectRef;
using tolvane::Pos;

inline test::WorldOptions options(std::vector<std::pair<std::string, std::string>> settings = {},
                                  std::vector<test::Package> extra = {}) {
    test::WorldOptions o;
    o.packages = {"fire", "throwing", "campfire"};
    for (auto& p : extra) o.packages.push_back(std::move(p));
    o.settings = std::move(settings);
    return o;
}

// The registered modifier whose first node name is `first`, and that has
// (or has not) a neighbour condition; null when none.
inline const AbmDef* modifier(tolvane::Core& core, const std::string& first, bool with_neighbors) {
    for (const AbmDef& a : core.registered_abms)
        if (!a.nodenames.empty() && a.nodenames[0] == first && a.neighbors.empty() != with_neighbors) return &a;
    return nullptr;
}

// Runs a modifier's action on the node at `p`, as the runner would.
inline void act(test::WorldFixture& w, const AbmDef& abm, Pos p) { abm.action(p, w.node(p), 0, 0); }

inline int count_nodes(test::WorldFixture& w, Pos a, Pos b, const std::string& name) {
    return static_cast<int>(w.host().find_nodes_in_area(a, b, {name}).size());
}

inline std::vector<ObjectRef> entities(test::WorldFixture& w, Pos around, double radius, const std::string& kind) {
    std::vector<ObjectRef> out;
    for (const ObjectRef& o : w.objects_near(around, radius))
        if (auto* e = o->get_entity(); e && e->name == kind) out.push_back(o);
    return out;
}

// An item stack from its text, as in "default:torch 2".
inline ItemStack stack(const std::string& text) { return ItemStack::parse(text); }

inline int count_of(const std::vector<ItemStack>& list, const std::string& name) {
    int n = 0;
    for (const ItemStack& s : list)
        if (s.name == name) n += s.count;
    return n;
}

}  // namespace fire_test
