// The chest, open to everyone, and the locked chest, only for its owner.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// The chest's "main" 8 x 4 at the top, the player's hotbar and then the
// player's other three rows; `location` addresses the chest's list.
std::string chest_form(const DefaultApi& api, const std::string& location) {
    // The location is used twice, for the visible list and for the listring that lets shift-click
    // move items between chest and player. Both must address the same inventory.
    return "size[8,9]" + api.gui_bg + api.gui_bg_img + api.gui_slots + "list[" + location +
           ";main;0,0.3;8,4;]" + "list[current_player;main;0,4.85;8,1;]" +
           "list[current_player;main;0,6.08;8,3;8]" + "listring[" + location + ";main]" +
           "listring[current_player;main]" + api.get_hotbar_bg(0, 4.85);
}

// Goes through an integer because std::to_string on a double would give "12.000000". The cast cuts
// off the fraction, so callers round first.
std::string whole(double v) { return std::to_string(static_cast<long long>(v)); }

// The locked chest's form is shown to the player directly, so it names the
// chest's inventory by position.
std::string locked_chest_form(const DefaultApi& api, Pos pos) {
    // Without rounding, a coordinate such as 9.9999 would be cut to 9 and the form would address
    // the neighbouring node.
    const Pos p = pos.rounded();
    return chest_form(api, "nodemeta:" + whole(p.x) + "," + whole(p.y) + "," + whole(p.z));
}

bool main_is_empty(Core& core, Pos pos) {
    NodeMeta* meta = core.host().get_meta(pos);
    // A node without metadata counts as empty, so it does not become impossible to dig.
    return !meta || meta->inventory().is_empty("main");
}

// The order is top, bottom, right, left, back, front; the last face alone tells the two chests
// apart.
std::vector<Tile> chest_tiles(const std::string& front) {
    return {"default_chest_top.png",  "default_chest_top.png",  "default_chest_side.png",
            "default_chest_side.png", "default_chest_side.png", front};
}

const Groups chest_groups = {{"choppy", 2}, {"oddly_breakable_by_hand", 2}};

// Has no allow callbacks, so nothing here limits who may move, put or take items. Its form is
// stored in the node's metadata, unlike the locked chest's, which is sent on request.
NodeDesc chest(Core& core, const DefaultApi& api) {
    return {.description = "Chest",
            .tiles = chest_tiles("default_chest_front.png"),
            .groups = chest_groups,
            .paramtype2 = ParamType2::facedir,
            .is_ground_content = false,
            .legacy_facedir_simple = true,
            .sounds = api.node_sound_wood_defaults({}),
            .can_dig = [&core](Pos pos, const ObjectRef&) { return main_is_empty(core, pos); },
            .on_construct =
                [&core](Pos pos) {
                    NodeMeta* meta = core.host().get_meta(pos);
                    if (!meta) return;
                    // "current_name" means the node that holds this form, so the same text works
                    // at any position.
                    meta->set_string("formspec", chest_form(default_api(core), "current_name"));
                    meta->set_string("infotext", "Chest");
                    // The size matches the 8 x 4 grid in chest_form; slots beyond the grid would
                    // be out of the player's reach.
                    meta->inventory().set_size("main", 8 * 4);
                },
            .on_metadata_inventory_move = default_pkg::log_move(core, "chest"),
            .on_metadata_inventory_put = default_pkg::log_put(core, "chest"),
            .on_metadata_inventory_take = default_pkg::log_take(core, "chest")};
}

// The owner is the player whose name the "owner" field holds exactly. An
// empty owner (a chest not placed by a player) is nobody's.
bool is_owner(Core& core, Pos pos, const ObjectRef& player) {
    NodeMeta* meta = core.host().get_meta(pos);
    // A null player is never the owner, so callers may use the player without another check once
    // this function has returned true.
    if (!meta || !player) return false;
    const std::string owner = meta->get_string("owner");
    // The empty test is needed because an object without a player name could otherwise match the
    // empty owner of an unclaimed chest.
    return !owner.empty() && player->get_player_name() == owner;
}

// Only the owner moves anything in, out or about.
AllowInvPut owner_only_stack(Core& core) {
    // The result is the number of items allowed: the full count for the owner, 0 for others. Put
    // and take share the same callback type, so this one serves both.
    return [&core](Pos pos, const std::string&, int, const ItemStack& stack, const ObjectRef& player) {
        return is_owner(core, pos, player) ? static_cast<int>(stack.count) : 0;
    };
}

// Ownership is checked at two levels: on_rightclick shows the form to the owner alone, and the
// inventory callbacks check again for each action. Keep both, since hiding the form does not by
// itself limit inventory actions.
NodeDesc locked_chest(Core& core, const DefaultApi& api) {
    return {.description = "Locked Chest",
            .tiles = chest_tiles("default_chest_lock.png"),
            .groups = chest_groups,
            .paramtype2 = ParamType2::facedir,
            .is_ground_content = false,
            .legacy_facedir_simple = true,
            .sounds = api.node_sound_wood_defaults({}),
            .can_dig = [&core](Pos pos, const ObjectRef& player) {
                // Being the owner is not enough: the chest must also be empty, so its contents are
                // not lost with the node. An owner with a full chest is refused without a message.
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
            },
            .on_rightclick = [&core](Pos pos, const Node&, const ObjectRef& clicker, ItemStack&,
                                     const PointedThing&) -> std::optional<ItemStack> {
                // The clicker can be dereferenced below because is_owner returns false for a null
                // one.
                if (is_owner(core, pos, clicker))
                    core.host().show_formspec(clicker->get_player_name(), "default:chest_locked",
                                              locked_chest_form(default_api(core), pos));
                // Returning no stack leaves the item in the clicker's hand as it is, for owner and
                // stranger alike.
                return std::nullopt;
            },
            .on_construct =
                [&core](Pos pos) {
                    NodeMeta* meta = core.host().get_meta(pos);
                    if (!meta) return;
                    meta->set_string("infotext", "Locked Chest");
                    // Starts unowned; after_place_node runs later and fills in the placer. A chest
                    // set by other means keeps the empty owner, so nobody can open or dig it.
                    meta->set_string("owner", "");
                    meta->inventory().set_size("main", 8 * 4);
                },
            .after_place_node =
                [&core](Pos pos, const ObjectRef& placer, ItemStack&, const PointedThing&) {
                    NodeMeta* meta = core.host().get_meta(pos);
                    if (!meta) return false;
                    // A null placer gives an empty name, which leaves the chest nobody's.
                    const std::string owner = default_pkg::player_name(placer);
                    meta->set_string("owner", owner);
                    meta->set_string("infotext", "Locked Chest (owned by " + owner + ")");
                    return false;
                },
            // An explosion that asks the node leaves the chest and its contents alone.
            .on_blast = [](Pos, double) {},
            .allow_metadata_inventory_move = [&core](Pos pos, const std::string&, int, const std::string&, int,
                                                     int count, const ObjectRef& player) {
                // Moves have their own callback type with a count instead of a stack, so
                // owner_only_stack cannot serve here; the rule is the same.
                return is_owner(core, pos, player) ? count : 0;
            },
            .allow_metadata_inventory_put = owner_only_stack(core),
            .allow_metadata_inventory_take = owner_only_stack(core),
            .on_metadata_inventory_put = default_pkg::log_put(core, "locked chest"),
            .on_metadata_inventory_take = default_pkg::log_take(core, "locked chest")};
}

}  // namespace

void register_chest_nodes(Core& core) {
    // The reference is needed just while the two descriptions are built. Their callbacks fetch the
    // table anew through core, which they hold by reference and which must therefore outlive the
    // nodes.
    const DefaultApi& api = default_api(core);
    default_pkg::register_nodes(core, {{"chest", chest(core, api)}, {"chest_locked", locked_chest(core, api)}});
}

}  // namespace tolvane
