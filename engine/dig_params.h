#pragma once
// What digging a node or hitting an object costs, from tool capabilities.
// The rules are written out in docs/digging.md; both functions are pure.

#include <map>
#include <string>

#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/types.h"

namespace engine {

using tolvane::DigParams;
using tolvane::Groups;
using tolvane::ItemDef;
using tolvane::ItemDefs;
using tolvane::ItemStack;
using tolvane::ToolCapabilities;

// Whether a tool with `caps` digs a node of `node_groups`, how long it takes
// and how much it wears the tool (65535 is a whole tool).
DigParams compute_dig_params(const Groups& node_groups, const ToolCapabilities& caps);

// Hit points a punch takes from an object with `armor_groups`. A punch sooner
// than the tool's full_punch_interval after the previous one hits weaker.
// Objects in the armor group "immortal" take no damage.
int compute_hit_damage(const std::map<std::string, int>& armor_groups, const ToolCapabilities& caps,
                       double time_from_last_punch);

// The capabilities that `stack` digs and hits with: its own tool capabilities,
// else those of the hand (the item ""), else none at all.
ToolCapabilities tool_capabilities_of(const ItemStack& stack, const ItemDefs& defs);

}  // namespace engine
