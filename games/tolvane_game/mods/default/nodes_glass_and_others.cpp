// Glass, the mese lamp, brick, cloud and the two nyan cat blocks.
#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

void register_glass(Core& core, DefaultApi& api, const std::string& own, const std::string& description) {
    const std::string tex = "default_" + own;
    ItemDef def;
    def.description = description;
    def.groups = {{"cracky", 3}, {"oddly_breakable_by_hand", 3}};
    def.drawtype = "glasslike_framed_optional";
    def.tiles = {tex + ".png", tex + "_detail.png"};
    def.inventory_image = inventorycube(tex + ".png");
    def.paramtype = "light";
    def.sunlight_propagates = true;
    def.is_ground_content = false;
    def.sounds = api.node_sound_glass_defaults({});
    core.register_node(default_pkg::full_name(own), std::move(def));
}

}  // namespace

void register_glass_and_other_nodes(Core& core) {
    DefaultApi& api = default_api(core);
    register_glass(core, api, "glass", "Glass");
    register_glass(core, api, "obsidian_glass", "Obsidian Glass");

    core.register_node("default:brick",
                       default_pkg::node_from_row({"brick", "Brick Block", {{"cracky", 3}}, "", {"default_brick.png"},
                                                   false},
                                                  api.node_sound_stone_defaults({})));

    ItemDef lamp = default_pkg::node_from_row(
        {"meselamp", "Mese Lamp", {{"cracky", 3}, {"oddly_breakable_by_hand", 3}}, "", {"default_meselamp.png"},
         false},
        api.node_sound_glass_defaults({}));
    lamp.drawtype = "glasslike";
    lamp.paramtype = "light";
    lamp.sunlight_propagates = true;
    lamp.light_source = api.LIGHT_MAX;
    core.register_node("default:meselamp", std::move(lamp));

    // No digging group: neither the hand nor a tool can dig a cloud.
    core.register_node("default:cloud",
                       default_pkg::node_from_row({"cloud", "Cloud", {{"not_in_creative_inventory", 1}}, "",
                                                   {"default_cloud.png"}, false},
                                                  api.node_sound_defaults({})));

    ItemDef nyancat = default_pkg::node_from_row(
        {"nyancat", "Nyan Cat", {{"cracky", 2}}, "",
         {"default_nc_side.png", "default_nc_side.png", "default_nc_side.png", "default_nc_side.png",
          "default_nc_back.png", "default_nc_front.png"},
         false},
        api.node_sound_defaults({}));
    nyancat.paramtype2 = "facedir";
    nyancat.legacy_facedir_simple = true;
    core.register_node("default:nyancat", std::move(nyancat));

    ItemDef rainbow = default_pkg::node_from_row(
        {"nyancat_rainbow", "Nyan Cat Rainbow", {{"cracky", 2}}, "",
         {"default_nc_rb.png^[transformR90", "default_nc_rb.png^[transformR90", "default_nc_rb.png"}, false},
        api.node_sound_defaults({}));
    rainbow.paramtype2 = "facedir";
    core.register_node("default:nyancat_rainbow", std::move(rainbow));
}

}  // namespace tolvane
