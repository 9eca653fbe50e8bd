// The base package "default": its table first, then the tools, recipes and
// furnace that register with it, then its own families. Its nodes come after
// the furnace module's, so where both define a node name ours holds.
#include "games/tolvane_game/mods/default/default.h"

#include <memory>

#include "games/tolvane_game/mods/default/internal.h"
#include "games/tolvane_game/mods/default/mapgen.h"
#include "games/tolvane_game/mods/gauges/default/default_tools.h"

namespace tolvane {

DefaultApi& default_api(Core& core) {
    auto* api = core.api<DefaultApi>();
    if (!api) throw RegistrationError("The package table of \"default\" is not set up yet");
    return *api;
}

void install_default_api(Core& core, DefaultApi& api) {
    default_pkg::install_sound_functions(api);
    default_pkg::install_form_style(api);
    default_pkg::install_node_callbacks(core, api);
    install_world_functions(core, api);
}

namespace {

void load_default(Core& core) {
    auto api = std::make_shared<DefaultApi>();
    install_default_api(core, *api);
    core.provide_api<DefaultApi>(api);

    register_default_tools(core);
    register_default_recipes(core);
    register_default_furnace(core);

    register_stone_nodes(core);
    register_soft_ground_nodes(core);
    register_tree_nodes(core);
    register_ore_nodes(core);
    register_plant_nodes(core);
    register_liquid_nodes(core);
    register_glass_and_other_nodes(core);
    register_simple_functional_nodes(core);
    register_chest_nodes(core);
    register_bookshelf_node(core);
    register_sign_node(core);
    register_craftitems(core);
    register_book(core);
    register_world_modifiers(core);
    default_mapgen::register_mapgen(core);
}

}  // namespace

PackageInfo default_package() {
    return {.name = "default", .load = load_default};
}

}  // namespace tolvane
