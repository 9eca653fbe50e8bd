// Small shared pieces of the base package: boxes, tile records, the
// inventory cube, the rotating placement and the container log line.
#include <cmath>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane::default_pkg {

ItemDef node_from_row(const NodeRow& row, NodeSounds sounds) {
    ItemDef def;
    def.description = row.description;
    def.groups = row.groups;
    def.tiles = row.tiles;
    def.is_ground_content = row.ground;
    if (!row.drop.empty()) def.drop = Drop::string(row.drop);
    def.sounds = std::move(sounds);
    return def;
}

NodeBox fixed_box(Box box) {
    NodeBox b;
    b.type = "fixed";
    b.fixed = {box};
    return b;
}

NodeBox wallmounted_box(Box top, Box bottom, Box side) {
    NodeBox b;
    b.type = "wallmounted";
    b.wall_top = top;
    b.wall_bottom = bottom;
    b.wall_side = side;
    return b;
}

Value tile_record(const std::string& name, std::initializer_list<std::pair<const char*, Value>> fields) {
    auto t = make_table();
    t->set("name", name);
    for (const auto& [key, value] : fields) t->set(key, value);
    return t;
}

Value animated_tile(const std::string& name, double length, std::optional<bool> backface_culling) {
    auto anim = make_table();
    anim->set("type", "vertical_frames");
    anim->set("aspect_w", 16);
    anim->set("aspect_h", 16);
    anim->set("length", length);
    auto t = make_table();
    t->set("name", name);
    t->set("animation", anim);
    if (backface_culling) t->set("backface_culling", *backface_culling);
    return t;
}

Value tile_list(std::initializer_list<Value> tiles) {
    auto t = make_table();
    t->list.assign(tiles.begin(), tiles.end());
    return t;
}

OnPlace rotate_and_place(Core& core) {
    return [&core](ItemStack& stack, const ObjectRef& placer, const PointedThing& pointed)
               -> std::optional<ItemStack> {
        std::optional<int> param2;
        if (pointed.type == PointedThing::Type::node) {
            // The facedir axis (param2 / 4) that points the node's top away
            // from the face it is placed against; floor and ceiling keep it upright.
            const Pos n = pointed.above - pointed.under;
            int axis = 0;
            if (n.z > 0) axis = 1;
            else if (n.z < 0) axis = 2;
            else if (n.x > 0) axis = 3;
            else if (n.x < 0) axis = 4;
            param2 = axis * 4;
        }
        if (!core.item_place) return stack;
        return core.item_place(stack, placer, pointed, param2).stack;
    };
}

std::string player_name(const ObjectRef& obj) { return obj ? obj->get_player_name() : std::string(); }

void log_container_action(Core& core, const ObjectRef& player, const std::string& what,
                          const std::string& thing, Pos pos) {
    core.log(LogLevel::action, player_name(player) + " " + what + " " + thing + " at " + pos_to_string(pos));
}

}  // namespace tolvane::default_pkg
