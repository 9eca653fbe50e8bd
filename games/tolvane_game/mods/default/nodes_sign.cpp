// The wall sign: one line of text, written through its form.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

void register_sign_node(Core& core) {
    DefaultApi& api = default_api(core);
    ItemDef def;
    def.description = "Sign";
    def.drawtype = "nodebox";
    def.tiles = {"default_sign.png"};
    def.inventory_image = "default_sign_wall.png";
    def.wield_image = "default_sign_wall.png";
    def.paramtype = "light";
    def.paramtype2 = "wallmounted";
    def.sunlight_propagates = true;
    def.is_ground_content = false;
    def.walkable = false;
    // A board 14/16 wide, 10/16 high and 1/16 thick against its support;
    // registration makes it the selection box too.
    def.node_box = default_pkg::wallmounted_box({-0.4375, 0.4375, -0.3125, 0.4375, 0.5, 0.3125},
                                                {-0.4375, -0.5, -0.3125, 0.4375, -0.4375, 0.3125},
                                                {-0.5, -0.3125, -0.4375, -0.4375, 0.3125, 0.4375});
    def.groups = {{"choppy", 2}, {"dig_immediate", 2}, {"attached_node", 1}};
    def.legacy_wallmounted = true;
    def.sounds = api.node_sound_defaults({});
    def.on_construct = [&core](Pos pos) {
        NodeMeta* meta = core.host().get_meta(pos);
        if (!meta) return;
        // The engine fills the field from the node's "text" when it shows the form.
        meta->set_string("formspec", "field[text;;${text}]");
        meta->set_string("infotext", "\"\"");
    };
    def.on_receive_fields = [&core](Pos pos, const std::string&, const std::map<std::string, std::string>& fields,
                                    const ObjectRef& sender) {
        const std::string name = default_pkg::player_name(sender);
        if (core.is_protected && core.is_protected(pos, name)) {
            core.record_protection_violation(pos, name);
            return;
        }
        const auto text = fields.find("text");
        if (text == fields.end()) return;
        NodeMeta* meta = core.host().get_meta(pos);
        if (!meta) return;
        core.log(LogLevel::action, name + " wrote \"" + text->second + "\" to sign at " + pos_to_string(pos));
        meta->set_string("text", text->second);
        meta->set_string("infotext", "\"" + text->second + "\"");
    };
    core.register_node("default:sign_wall", std::move(def));
}

}  // namespace tolvane
