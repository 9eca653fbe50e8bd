// The chest, open to everyone, and the locked chest, only for its owner.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// The chest's "main" 8 x 4 at the top, the player's hotbar and then the
// player's other three rows; `location` addresses the chest's list.
std::string chest_form(const DefaultApi& api, const std::string& location) {
    return "size[8,9]" + api.gui_bg + api.gui_bg_img + api.gui_slots + "list[" + location +
           ";main;0,0.3;8,4;]" + "list[current_player;main;0,4.85;8,1;]" +
           "list[current_player;main;0,6.08;8,3;8]" + "listring[" + location + ";main]" +
           "listring[current_player;main]" + api.get_hotbar_bg(0, 4.85);
}

std::string whole(double v) { return std::to_string(static_cast<long long>(v)); }

// The locked chest's form is shown to the player directly, so it names the
// chest's inventory by position.
std::string locked_chest_form(const DefaultApi& api, Pos pos) {
    const Pos p = pos.rounded();
    return chest_form(api, "nodemeta:" + whole(p.x) + "," + whole(p.y) + "," + whole(p.z));
}

ItemDef chest_base(DefaultApi& api, const std::string& description, const std::string& front) {
    ItemDef def;
    def.description = description;
    def.tiles = {"default_chest_top.png",  "default_chest_top.png",  "default_chest_side.png",
                 "default_chest_side.png", "default_chest_side.png", front};
    def.paramtype2 = "facedir";
    def.groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 2}};
    def.legacy_facedir_simple = true;
    def.is_ground_content = false;
    def.sounds = api.node_sound_wood_defaults({});
    return def;
}

bool main_is_empty(Core& core, Pos pos) {
    NodeMeta* meta = core.host().get_meta(pos);
    return !meta || meta->inventory().is_empty("main");
}

void register_chest(Core& core, DefaultApi& api) {
    ItemDef def = chest_base(api, "Chest", "default_chest_front.png");
    def.on_construct = [&core](Pos pos) {
        NodeMeta* meta = core.host().get_meta(pos);
        if (!meta) return;
        meta->set_string("formspec", chest_form(default_api(core), "current_name"));
        meta->set_string("infotext", "Chest");
        meta->inventory().set_size("main", 8 * 4);
    };
    def.can_dig = [&core](Pos pos, const ObjectRef&) { return main_is_empty(core, pos); };
    def.on_metadata_inventory_move = [&core](Pos pos, const std::string&, int, const std::string&, int, int,
                                             const ObjectRef& player) {
        default_pkg::log_container_action(core, player, "moves stuff in", "chest", pos);
    };
    def.on_metadata_inventory_put = [&core](Pos pos, const std::string&, int, const ItemStack&,
                                            const ObjectRef& player) {
        default_pkg::log_container_action(core, player, "moves stuff to", "chest", pos);
    };
    def.on_metadata_inventory_take = [&core](Pos pos, const std::string&, int, const ItemStack&,
                                             const ObjectRef& player) {
        default_pkg::log_container_action(core, player, "takes stuff from", "chest", pos);
    };
    core.register_node("default:chest", std::move(def));
}

// The owner is the player whose name the "owner" field holds exactly. An
// empty owner (a chest not placed by a player) is nobody's.
bool is_owner(Core& core, Pos pos, const ObjectRef& player) {
    NodeMeta* meta = core.host().get_meta(pos);
    if (!meta || !player) return false;
    const std::string owner = meta->get_string("owner");
    return !owner.empty() && player->get_player_name() == owner;
}

void register_locked_chest(Core& core, DefaultApi& api) {
    ItemDef def = chest_base(api, "Locked Chest", "default_chest_lock.png");
    def.on_construct = [&core](Pos pos) {
        NodeMeta* meta = core.host().get_meta(pos);
        if (!meta) return;
        meta->set_string("infotext", "Locked Chest");
        meta->set_string("owner", "");
        meta->inventory().set_size("main", 8 * 4);
    };
    def.after_place_node = [&core](Pos pos, const ObjectRef& placer, ItemStack&, const PointedThing&) {
        NodeMeta* meta = core.host().get_meta(pos);
        if (!meta) return false;
        const std::string owner = default_pkg::player_name(placer);
        meta->set_string("owner", owner);
        meta->set_string("infotext", "Locked Chest (owned by " + owner + ")");
        return false;
    };
    def.can_dig = [&core](Pos pos, const ObjectRef& player) {
        if (is_owner(core, pos, player)) return main_is_empty(core, pos);
        // A stranger's dig is refused; it is answered, so the player knows why.
        if (player && player->is_player()) {
            NodeMeta* meta = core.host().get_meta(pos);
            const std::string owner = meta ? meta->get_string("owner") : std::string();
            core.host().chat_send_player(player->get_player_name(),
                                         owner.empty() ? "This locked chest has no owner: nobody can dig it."
                                                       : "This locked chest belongs to " + owner + ".");
        }
        return false;
    };
    def.allow_metadata_inventory_move = [&core](Pos pos, const std::string&, int, const std::string&, int,
                                                int count, const ObjectRef& player) {
        return is_owner(core, pos, player) ? count : 0;
    };
    def.allow_metadata_inventory_put = [&core](Pos pos, const std::string&, int, const ItemStack& stack,
                                               const ObjectRef& player) {
        return is_owner(core, pos, player) ? static_cast<int>(stack.count) : 0;
    };
    def.allow_metadata_inventory_take = [&core](Pos pos, const std::string&, int, const ItemStack& stack,
                                                const ObjectRef& player) {
        return is_owner(core, pos, player) ? static_cast<int>(stack.count) : 0;
    };
    def.on_metadata_inventory_put = [&core](Pos pos, const std::string&, int, const ItemStack&,
                                            const ObjectRef& player) {
        default_pkg::log_container_action(core, player, "moves stuff to", "locked chest", pos);
    };
    def.on_metadata_inventory_take = [&core](Pos pos, const std::string&, int, const ItemStack&,
                                             const ObjectRef& player) {
        default_pkg::log_container_action(core, player, "takes stuff from", "locked chest", pos);
    };
    def.on_rightclick = [&core](Pos pos, const Node&, const ObjectRef& clicker, ItemStack&,
                                const PointedThing&) -> std::optional<ItemStack> {
        if (is_owner(core, pos, clicker))
            core.host().show_formspec(clicker->get_player_name(), "default:chest_locked",
                                      locked_chest_form(default_api(core), pos));
        return std::nullopt;
    };
    // An explosion that asks the node leaves the chest and its contents alone.
    def.on_blast = [](Pos, double) {};
    core.register_node("default:chest_locked", std::move(def));
}

}  // namespace

void register_chest_nodes(Core& core) {
    DefaultApi& api = default_api(core);
    register_chest(core, api);
    register_locked_chest(core, api);
}

}  // namespace tolvane
