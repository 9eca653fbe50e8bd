// The wall sign: one line of text, written through its form.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

// Registers a wall-mounted sign whose text lives in the node's metadata. Construction stores the
// form and an empty caption; when a player submits the form, the fields callback checks
// protection, then stores the text and a quoted caption. Both callbacks keep a reference to core,
// which must therefore outlive the node.
void register_sign_node(Core& core) {
    const DefaultApi& api = default_api(core);
    default_pkg::register_nodes(core, {{"sign_wall", {
        .description = "Sign",
        .tiles = {"default_sign.png"},
        .groups = {{"choppy", 2}, {"dig_immediate", 2}, {"attached_node", 1}},
        .drawtype = DrawType::nodebox,
        .inventory_image = "default_sign_wall.png",
        .wield_image = "default_sign_wall.png",
        .paramtype = ParamType::light,
        .paramtype2 = ParamType2::wallmounted,
        .is_ground_content = false,
        .sunlight_propagates = true,
        .walkable = false,
        // A board 14/16 wide, 10/16 high and 1/16 thick against its support;
        // registration makes it the selection box too.
        .node_box = default_pkg::wallmounted_box({-0.4375, 0.4375, -0.3125, 0.4375, 0.5, 0.3125},
                                                 {-0.4375, -0.5, -0.3125, 0.4375, -0.4375, 0.3125},
                                                 {-0.5, -0.3125, -0.4375, -0.4375, 0.3125, 0.4375}),
        .legacy_wallmounted = true,
        .sounds = api.node_sound_defaults({}),
        .on_receive_fields = [&core](Pos pos, const std::string&, const std::map<std::string, std::string>& fields,
                                     const ObjectRef& sender) {
            const std::string name = default_pkg::player_name(sender);
            // The protection test runs only if one is set. A refused write is recorded and leaves
            // before any metadata changes.
            if (core.is_protected && core.is_protected(pos, name)) {
                core.record_protection_violation(pos, name);
                return;
            }
            const auto text = fields.find("text");
            // A submission without a "text" field leaves the sign as it was.
            if (text == fields.end()) return;
            NodeMeta* meta = core.host().get_meta(pos);
            // Without metadata there is nowhere to store the text, so the write is dropped and not
            // logged.
            if (!meta) return;
            core.log(LogLevel::action, name + " wrote \"" + text->second + "\" to sign at " + pos_to_string(pos));
            // The raw text is what the form shows for the next edit.
            meta->set_string("text", text->second);
            // The caption adds quotes around it, so Hello is shown as "Hello".
            meta->set_string("infotext", "\"" + text->second + "\"");
        },
        .on_construct = [&core](Pos pos) {
            NodeMeta* meta = core.host().get_meta(pos);
            if (!meta) return;
            // The engine fills the field from the node's "text" when it shows the form.
            meta->set_string("formspec", "field[text;;${text}]");
            // Two quote marks with nothing between them, the same caption that submitting a blank
            // text produces.
            meta->set_string("infotext", "\"\"");
        },
    }}});
}

}  // namespace tolvane
