#pragma once
// The base package "default": its public table `default` (DefaultApi) and
// the registration functions of its families.
//
// Other packages (depending on "default") reach the table with
//     DefaultApi* def = core.api<DefaultApi>();
// Operations are slots: callers go through the member at the moment of use,
// so a package that replaces one changes every caller.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "builtin/game/core.h"
#include "platform/host.h"
#include "platform/item_def.h"

namespace tolvane {

struct DefaultApi {
    static constexpr std::string_view package = "default";

    // The brightest light a node can emit.
    int LIGHT_MAX = 14;

    // Sound functions: each fills the entries the record lacks and returns it.
    // An entry the caller supplies always wins.
    std::function<NodeSounds(NodeSounds)> node_sound_defaults;
    std::function<NodeSounds(NodeSounds)> node_sound_stone_defaults;
    std::function<NodeSounds(NodeSounds)> node_sound_dirt_defaults;
    std::function<NodeSounds(NodeSounds)> node_sound_sand_defaults;
    std::function<NodeSounds(NodeSounds)> node_sound_wood_defaults;
    std::function<NodeSounds(NodeSounds)> node_sound_leaves_defaults;
    std::function<NodeSounds(NodeSounds)> node_sound_glass_defaults;

    // Shared form style: background colour, background image, slot colours,
    // and the backdrop drawn behind the eight hotbar slots at (x, y).
    std::string gui_bg;
    std::string gui_bg_img;
    std::string gui_slots;
    std::function<std::string(double x, double y)> get_hotbar_bg;

    // after_place_node of the leaves: marks the leaf as placed by hand (param2 1).
    AfterPlaceNode after_place_leaves;
    // after_dig_node of cactus and papyrus: digs the same node above for the digger.
    std::function<void(Pos pos, const Node& node, const ObjectRef& digger)> dig_up;

    // The furnace's cold form; set by the furnace module when it registers.
    std::string furnace_inactive_formspec;
    // Old-style falling-node functions; set by the furnace module.
    std::function<void(Pos pos, const std::string& nodename)> spawn_falling_node;
    std::function<void(const std::string& nodename, const std::string& texture)> register_falling_node;

    // The ironbound chest's form for the chest at a position; set by the
    // castle package, which registers the chest.
    std::function<std::string(Pos pos)> get_ironbound_chest_formspec;

    // World processes, run by the base world's block modifiers through
    // forwarding actions: a replacement set here later is the one that runs.
    // Lava cooling sets obsidian (source) or stone (flowing) with the hiss
    // "default_cool_lava"; the growth functions answer true when they added
    // a node to the column.
    std::function<void(Pos pos)> cool_lava_source;
    std::function<void(Pos pos)> cool_lava_flowing;
    std::function<bool(Pos pos, const Node& node)> grow_cactus;
    std::function<bool(Pos pos, const Node& node)> grow_papyrus;

    // Leaf decay's state, in memory only. The cache maps a leaf's position
    // hash (Core::hash_node_position) to the trunk that last held it; the
    // budget is how many trunk searches the current server step still
    // allows (set every step to floor(step length x 5000)).
    std::unordered_map<std::uint64_t, Pos> leafdecay_trunk_cache;
    bool leafdecay_enable_cache = true;
    int leafdecay_trunk_find_allow_accumulator = 0;
};

// The package record for the game's package list.
PackageInfo default_package();

// Families of the base package, in their load order (see package.cpp).
void install_default_api(Core& core, DefaultApi& api);   // sounds, form style, node callbacks
void register_stone_nodes(Core& core);
void register_soft_ground_nodes(Core& core);
void register_tree_nodes(Core& core);
void register_ore_nodes(Core& core);
void register_plant_nodes(Core& core);
void register_liquid_nodes(Core& core);
void register_glass_and_other_nodes(Core& core);
void register_simple_functional_nodes(Core& core);   // torch, ladder, fence, rail
void register_chest_nodes(Core& core);
void register_bookshelf_node(Core& core);
void register_sign_node(Core& core);
void register_craftitems(Core& core);
void register_book(Core& core);
// The world functions of the table (cooling, growth), then the block
// modifiers and the leaf-decay budget's server-step hook (abms.cpp).
void install_world_functions(Core& core, DefaultApi& api);
void register_world_modifiers(Core& core);

// The base package's table; it exists from the start of the package's load on.
DefaultApi& default_api(Core& core);

}  // namespace tolvane
