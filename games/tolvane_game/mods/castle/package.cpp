// The castle package: its modules in their fixed order, then the castle's own
// blocks and storage. The crossbow is a module of the package too, but not
// one of the nine: a server loads it with the setting "castle_crossbow" set
// to true, after the others (docs/content-castle.md).
#include "games/tolvane_game/mods/castle/package.h"

#include "games/tolvane_game/mods/castle/internal.h"

namespace tolvane {

namespace {

void load_castle(Core& core) {
    castle::register_pillars(core);
    castle::register_arrowslits(core);
    castle::register_tapestries(core);
    castle::register_jailbars(core);
    castle::register_town_items(core);
    castle::register_shields(core);
    castle::register_murder_holes(core);
    castle::register_orbs(core);
    castle::register_rope(core);
    castle::register_castle_blocks(core);
    if (core.host().setting_get_bool("castle_crossbow")) castle::register_crossbow(core);
}

}  // namespace

PackageInfo castle_package() {
    return {.name = "castle", .depends = {"default", "stairs", "doors"}, .load = load_castle};
}

}  // namespace tolvane
