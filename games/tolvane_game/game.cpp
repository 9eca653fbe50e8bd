#include "games/tolvane_game/game.h"

#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/external_legacy/package.h"
#include "games/tolvane_game/mods/gauges/gauges.h"
#include "games/tolvane_game/mods/hud/hud.h"
#include "games/tolvane_game/mods/technic_armor/package.h"

namespace tolvane {

// Each package's directory declares its PackageInfo in package.cpp.
std::vector<PackageInfo> tolvane_game_packages() {
    std::vector<PackageInfo> packages;
    packages.push_back(default_package());
    packages.push_back(external_legacy_package());
    packages.push_back(technic_armor_package());
    packages.push_back(hud_package());
    packages.push_back(gauges_package());
    return packages;
}

}  // namespace tolvane
