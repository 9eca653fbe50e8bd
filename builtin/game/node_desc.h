#pragma once
// The node description packages write: a NodeDesc names only the fields a
// node sets, with designated initializers, so a family of nodes is a table of
// these and a loop that registers each one:
//
//     const NodeDesc stone{.description = "Stone",
//                          .tiles = {"default_stone.png"},
//                          .groups = {{"cracky", 3}, {"stone", 1}},
//                          .drop = Drop::string("default:cobble")};
//     core.register_node("default:stone", to_item_def(stone));
//
// A NodeDesc has no defaults of its own. Every field it leaves out leaves the
// definition's field as a fresh ItemDef has it: the default of the field, or
// for the fields an ItemDef may or may not hold (paramtype2, stack_max, the
// boxes, drop and the callbacks) "not held", so that registration and the
// node default record decide them as for any definition (a flowing liquid's
// paramtype2, the late-called on_place and on_dig...). Text, list and map
// fields count as left out while empty, which is also their default.
//
// Designators must follow the order of the fields below (a C++20 rule); the
// fields are grouped as a definition is usually read: looks, param types,
// physical properties, liquids, shapes, yield and sounds, item fields,
// callbacks, passed-through fields. Each field has an initializer of its
// own (`{}`), so that leaving it out of a designated initializer is no warning.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/item_def.h"
#include "platform/types.h"
#include "platform/value.h"

namespace tolvane {

struct NodeDesc {
    // Looks.
    std::string description{};
    std::vector<Tile> tiles{};                // top, bottom, +X, -X, +Z, -Z; fewer repeat the last
    std::vector<Tile> special_tiles{};
    Groups groups{};
    std::optional<DrawType> drawtype{};       // normal
    std::optional<double> visual_scale{};     // 1.0
    std::optional<int> alpha{};               // 255
    std::optional<std::array<int, 4>> post_effect_color{};  // a, r, g, b; all 0
    std::string inventory_image{};
    std::string wield_image{};
    std::optional<Pos> wield_scale{};         // 1, 1, 1

    // What param1 and param2 hold.
    std::optional<ParamType> paramtype{};     // none
    std::optional<ParamType2> paramtype2{};   // not held: none (flowing liquids: flowingliquid)

    // Physical properties.
    std::optional<bool> is_ground_content{};  // true
    std::optional<bool> sunlight_propagates{};  // false
    std::optional<bool> walkable{};           // true
    std::optional<bool> pointable{};          // true
    std::optional<bool> diggable{};           // true
    std::optional<bool> climbable{};          // false
    std::optional<bool> buildable_to{};       // false
    std::optional<bool> air_equivalent{};     // false
    std::optional<int> light_source{};        // 0
    std::optional<int> damage_per_second{};   // 0
    std::optional<int> drowning{};            // 0

    // Liquids and levels.
    std::optional<LiquidType> liquidtype{};   // none
    std::string liquid_alternative_flowing{};
    std::string liquid_alternative_source{};
    std::optional<int> liquid_viscosity{};    // 0
    std::optional<int> liquid_range{};        // 8
    std::optional<bool> liquid_renewable{};   // true
    std::optional<int> leveled{};             // 0

    // Shapes.
    std::optional<NodeBox> node_box{};
    std::optional<NodeBox> selection_box{};   // not held: the node box or the fence post, else regular
    std::optional<NodeBox> collision_box{};
    std::optional<bool> legacy_facedir_simple{};  // false
    std::optional<bool> legacy_wallmounted{};  // false
    std::optional<bool> is_furnace_like{};    // false

    // Yield and sounds.
    std::optional<Drop> drop{};               // not held: the node itself
    NodeSounds sounds{};

    // Item fields.
    std::optional<int> stack_max{};           // not held: 99
    std::optional<bool> liquids_pointable{};  // false
    std::optional<std::string> node_placement_prediction{};

    // Callbacks; an empty one is not held (on_place, on_drop, on_punch and
    // on_dig then come from the node default).
    OnPlace on_place{};
    OnDrop on_drop{};
    OnUse on_use{};
    OnUse on_secondary_use{};
    AfterUse after_use{};
    CanDig can_dig{};
    OnPunchNode on_punch{};
    OnRightclick on_rightclick{};
    OnDig on_dig{};
    OnReceiveFields on_receive_fields{};
    OnConstruct on_construct{};
    OnDestruct on_destruct{};
    AfterDestruct after_destruct{};
    AfterPlaceNode after_place_node{};
    AfterDigNode after_dig_node{};
    OnBlast on_blast{};
    AllowInvMove allow_metadata_inventory_move{};
    AllowInvPut allow_metadata_inventory_put{};
    AllowInvPut allow_metadata_inventory_take{};
    OnInvMove on_metadata_inventory_move{};
    OnInvPut on_metadata_inventory_put{};
    OnInvPut on_metadata_inventory_take{};

    // Fields passed to the engine untouched ("waving", "legacy_mineral"...).
    std::map<std::string, Value> extra{};
};

// The node definition a description makes, of type node, ready for
// register_node. Fields the description leaves out stay as described above.
ItemDef to_item_def(NodeDesc desc);

}  // namespace tolvane
