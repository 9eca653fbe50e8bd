// The orbs of midday and midnight: using one sets the time of day for the
// whole server. Anybody may, as often as they like; the orb is not used up.
#include "games/tolvane_game/mods/castle/internal.h"

namespace tolvane::castle {

void register_orbs(Core& core) {
    struct Orb {
        std::string name, description, image, middle;
        double time;
    };
    const std::vector<Orb> orbs = {{"castle:orb_day", "Orb of Midday", "castle_day.png", "default:mese_crystal", 0.5},
                                   {"castle:orb_night", "Orb of Midnight", "castle_night.png", "default:obsidian", 0.0}};
    for (const Orb& o : orbs) {
        ItemDef def;
        def.description = o.description;
        def.inventory_image = o.image;
        def.wield_image = o.image;
        def.tiles = {o.image};
        const double time = o.time;
        def.on_use = [&core, time](ItemStack&, const ObjectRef&, const PointedThing&) -> std::optional<ItemStack> {
            core.host().set_timeofday(time);
            return std::nullopt;
        };
        core.register_craftitem(o.name, std::move(def));
        const std::string g = "default:glass";
        shaped(core, o.name, {{"", g, ""}, {g, o.middle, g}, {"", g, ""}});
    }
}

}  // namespace tolvane::castle
