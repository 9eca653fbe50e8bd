#pragma once
// The game "tolvane_game": every content package it ships.

#include <vector>

#include "platform/host.h"

namespace tolvane {

// All packages of the game, in no particular order; the engine sorts them by
// their dependencies and loads those the world enables.
std::vector<PackageInfo> tolvane_game_packages();

}  // namespace tolvane
