/*
 * Gathers the package records of the game's mods into one list, which whoever sets up an engine
 * hands over in its options, as the fuzz harness does. Each mod supplies its record through a
 * function declared in its own header, and the list is built afresh at every call. For the bookex
 * and campfire mods, a record carries a name, the packages it depends on and a load function, so
 * building the list registers no content yet.
 */
#include "games/tolvane_game/game.h"

#include "games/tolvane_game/mods/bookex/bookex.h"
#include "games/tolvane_game/mods/campfire/campfire.h"
#include "games/tolvane_game/mods/castle/package.h"
#include "games/tolvane_game/mods/creative/creative.h"
#include "games/tolvane_game/mods/default/default.h"
#include "games/tolvane_game/mods/doors/package.h"
#include "games/tolvane_game/mods/external_legacy/package.h"
#include "games/tolvane_game/mods/fire/fire.h"
#include "games/tolvane_game/mods/flowers/flowers.h"
#include "games/tolvane_game/mods/gauges/gauges.h"
#include "games/tolvane_game/mods/hud/hud.h"
#include "games/tolvane_game/mods/moreores/package.h"
#include "games/tolvane_game/mods/shields/package.h"
#include "games/tolvane_game/mods/stairs/package.h"
#include "games/tolvane_game/mods/technic_armor/package.h"
#include "games/tolvane_game/mods/throwing/throwing.h"
#include "games/tolvane_game/mods/xpanes/xpanes.h"

namespace tolvane {

// Each package's directory declares its PackageInfo in package.cpp.
std::vector<PackageInfo> tolvane_game_packages() {
    std::vector<PackageInfo> packages;
    // A mod is part of the game by its line here; including its header alone does not put it in
    // the list.
    packages.push_back(default_package());
    packages.push_back(flowers_package());
    packages.push_back(external_legacy_package());
    packages.push_back(technic_armor_package());
    packages.push_back(stairs_package());
    packages.push_back(doors_package());
    packages.push_back(moreores_package());
    packages.push_back(shields_package());
    packages.push_back(castle_package());
    packages.push_back(xpanes_package());
    packages.push_back(bookex_package());
    packages.push_back(creative_package());
    packages.push_back(hud_package());
    packages.push_back(gauges_package());
    packages.push_back(fire_package());
    packages.push_back(throwing_package());
    packages.push_back(campfire_package());
    return packages;
}

}  // namespace tolvane
