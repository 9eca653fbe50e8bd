// Glass, the mese lamp, brick, cloud and the two nyan cat blocks.
#include "builtin/game/core.h"
#include "builtin/game/item.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane {

namespace {

// Glass drawn with its frame where the client wants one: "{own}.png" and "{own}_detail.png".
default_pkg::NamedNode glass(const DefaultApi& api, const std::string& own, const std::string& description) {
    // Both texture names grow from this prefix: "obsidian_glass" gives default_obsidian_glass.png
    // for the pane and default_obsidian_glass_detail.png as the second tile. The image files must
    // follow that pattern.
    const std::string tex = "default_" + own;
    // The name goes back bare, without "default:", like the names in the other rows of the list.
    // The light paramtype lets light into the node, and sunlight_propagates lets sunlight pass
    // straight down through it.
    return {own,
            {.description = description,
             .tiles = {tex + ".png", tex + "_detail.png"},
             .groups = {{"cracky", 3}, {"oddly_breakable_by_hand", 3}},
             .drawtype = DrawType::glasslike_framed_optional,
             .inventory_image = inventorycube(tex + ".png"),
             .paramtype = ParamType::light,
             .is_ground_content = false,
             .sunlight_propagates = true,
             .sounds = api.node_sound_glass_defaults({})}};
}

}  // namespace

// Registers the whole group in one call. The two framed glasses share glass(); the other rows are
// written out because they differ in drawtype, light, groups or sounds.
void register_glass_and_other_nodes(Core& core) {
    // Sounds and LIGHT_MAX are read from this table while the list below is being built, so it
    // must already hold them when this function runs.
    const DefaultApi& api = default_api(core);
    // Designated initializers must keep the order in which the struct declares its members, and a
    // member left out takes its default. Six tiles run top, bottom, right, left, back, front, so
    // nyancat has its face on the last one. With three tiles, as on the rainbow, the engine uses
    // the last for the remaining sides.
    default_pkg::register_nodes(core, {
        glass(api, "glass", "Glass"),
        glass(api, "obsidian_glass", "Obsidian Glass"),
        {"brick", {.description = "Brick Block", .tiles = {"default_brick.png"}, .groups = {{"cracky", 3}},
                   .is_ground_content = false, .sounds = api.node_sound_stone_defaults({})}},
        {"meselamp", {.description = "Mese Lamp", .tiles = {"default_meselamp.png"},
                      .groups = {{"cracky", 3}, {"oddly_breakable_by_hand", 3}}, .drawtype = DrawType::glasslike,
                      .paramtype = ParamType::light, .is_ground_content = false, .sunlight_propagates = true,
                      .light_source = api.LIGHT_MAX, .sounds = api.node_sound_glass_defaults({})}},
        // No digging group: neither the hand nor a tool can dig a cloud.
        {"cloud", {.description = "Cloud", .tiles = {"default_cloud.png"},
                   .groups = {{"not_in_creative_inventory", 1}}, .is_ground_content = false,
                   .sounds = api.node_sound_defaults({})}},
        {"nyancat", {.description = "Nyan Cat",
                     .tiles = {"default_nc_side.png", "default_nc_side.png", "default_nc_side.png",
                               "default_nc_side.png", "default_nc_back.png", "default_nc_front.png"},
                     .groups = {{"cracky", 2}}, .paramtype2 = ParamType2::facedir, .is_ground_content = false,
                     .legacy_facedir_simple = true, .sounds = api.node_sound_defaults({})}},
        {"nyancat_rainbow", {.description = "Nyan Cat Rainbow",
                             .tiles = {"default_nc_rb.png^[transformR90", "default_nc_rb.png^[transformR90",
                                       "default_nc_rb.png"},
                             .groups = {{"cracky", 2}}, .paramtype2 = ParamType2::facedir,
                             .is_ground_content = false, .sounds = api.node_sound_defaults({})}},
    });
}

}  // namespace tolvane
