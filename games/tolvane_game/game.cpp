#include "games/tolvane_game/game.h"

namespace tolvane {

// Each package's directory declares its PackageInfo in package.cpp.
std::vector<PackageInfo> tolvane_game_packages() {
    std::vector<PackageInfo> packages;
    return packages;
}

}  // namespace tolvane
