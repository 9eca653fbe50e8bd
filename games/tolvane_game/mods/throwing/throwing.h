#pragma once
// The throwing package "throwing": three bows that shoot the arrow lying
// right of them in "main", the plain arrow, the fire arrow with its trail
// light, and the teleport, dig and build arrows.
//
// Every arrow entity the bows make is a ThrowingArrow: the shot hands it the
// name of the item in slot 1 of the shooter's "main" (`node`) and the shooter
// (`player`, when the arrow holds none yet). The plain and the fire arrow read
// neither; the teleport arrow moves `player`, the build arrow places `node`.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "games/tolvane_game/lib/projectile.h"
#include "platform/package.h"

namespace tolvane {

class ThrowingArrow : public projectile::Projectile {
public:
    using Projectile::Projectile;
    std::string node;    // the item in slot 1 of the shooter's "main" at the shot; "" when empty
    ObjectRef player;    // the shooter; null until the shot hands it over
};

struct ThrowingApi {
    static constexpr std::string_view package = "throwing";
    // (ammunition item, entity kind), in the order the bows try them.
    std::vector<projectile::Ammunition> arrows;
    // Shoots the arrow right of the player's wielded item; true when one was shot.
    std::function<bool(const ObjectRef& player)> throwing_shoot_arrow;
};

PackageInfo throwing_package();

}  // namespace tolvane
