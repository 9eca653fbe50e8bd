// Node callbacks of the `default` table that several families share.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane::default_pkg {

void install_node_callbacks(Core& core, DefaultApi& api) {
    // Hand-placed leaves carry param2 1, which leaf decay leaves alone.
    api.after_place_leaves = [&core](Pos pos, const ObjectRef&, ItemStack&, const PointedThing&) {
        Node node = core.host().get_node(pos);
        node.param2 = 1;
        core.host().set_node(pos, node);
        return false;
    };

    // Digging one cell of a column digs the same node above for the same
    // digger; that dig runs this again, so the column goes bottom to top.
    api.dig_up = [&core](Pos pos, const Node& node, const ObjectRef& digger) {
        if (!digger) return;
        const Pos above{pos.x, pos.y + 1, pos.z};
        const Node up = core.host().get_node(above);
        if (up.name == node.name && core.node_dig) core.node_dig(above, up, digger);
    };
}

}  // namespace tolvane::default_pkg
