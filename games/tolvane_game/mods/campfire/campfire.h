#pragma once
// The campfire package "campfire": a small, slow furnace of two nodes, the
// unlit "campfire:campfire" and the lit "campfire:campfire_active", swapped
// into each other once a second by its block modifier. It burns the fuel
// recipes' items four times as long as their burn time and cooks the cooking
// recipes four times slower.

#include "platform/package.h"

namespace tolvane {

PackageInfo campfire_package();

}  // namespace tolvane
