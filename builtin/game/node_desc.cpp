/*
 * Builds a node definition by moving a description into a fresh ItemDef field by field. Fields
 * that have a default in ItemDef go through take(), which writes only what the description sets.
 * Optional fields that ItemDef may leave unset, and text, lists and callbacks, are assigned
 * directly, so "not set" is carried over for register_item to decide. A field without a line here
 * would be dropped silently.
 */
#include "builtin/game/node_desc.h"

#include <utility>

namespace tolvane {

namespace {

// A field the description sets replaces the definition's; one it leaves out
// leaves the definition's as it is.
template <class T>
void take(T& field, std::optional<T>& given) {
    // Tests whether a value was given, not what it is: walkable given as false replaces the
    // default true.
    if (given) field = std::move(*given);
}

}  // namespace

// The description is taken by value, so the moves below empty this copy and a caller's constant
// table can be used again.
ItemDef to_item_def(NodeDesc s) {
    ItemDef def;
    def.type = ItemType::node;

    def.description = std::move(s.description);
    def.tiles = std::move(s.tiles);
    def.special_tiles = std::move(s.special_tiles);
    def.groups = std::move(s.groups);
    take(def.drawtype, s.drawtype);
    take(def.visual_scale, s.visual_scale);
    take(def.alpha, s.alpha);
    take(def.post_effect_color, s.post_effect_color);
    def.inventory_image = std::move(s.inventory_image);
    def.wield_image = std::move(s.wield_image);
    take(def.wield_scale, s.wield_scale);

    take(def.paramtype, s.paramtype);
    // Assigned without take(): while it is unset, register_item can still choose flowingliquid for
    // a flowing liquid.
    def.paramtype2 = s.paramtype2;

    take(def.is_ground_content, s.is_ground_content);
    take(def.sunlight_propagates, s.sunlight_propagates);
    take(def.walkable, s.walkable);
    take(def.pointable, s.pointable);
    take(def.diggable, s.diggable);
    take(def.climbable, s.climbable);
    take(def.buildable_to, s.buildable_to);
    take(def.air_equivalent, s.air_equivalent);
    take(def.light_source, s.light_source);
    take(def.damage_per_second, s.damage_per_second);
    take(def.drowning, s.drowning);

    take(def.liquidtype, s.liquidtype);
    def.liquid_alternative_flowing = std::move(s.liquid_alternative_flowing);
    def.liquid_alternative_source = std::move(s.liquid_alternative_source);
    take(def.liquid_viscosity, s.liquid_viscosity);
    take(def.liquid_range, s.liquid_range);
    take(def.liquid_renewable, s.liquid_renewable);
    take(def.leveled, s.leveled);

    def.node_box = std::move(s.node_box);
    // Left unset, this is derived in register_item from the draw type: the node box for nodebox, a
    // post for fencelike.
    def.selection_box = std::move(s.selection_box);
    def.collision_box = std::move(s.collision_box);
    take(def.legacy_facedir_simple, s.legacy_facedir_simple);
    take(def.legacy_wallmounted, s.legacy_wallmounted);
    take(def.is_furnace_like, s.is_furnace_like);

    def.drop = std::move(s.drop);
    def.sounds = std::move(s.sounds);

    def.stack_max = s.stack_max;
    take(def.liquids_pointable, s.liquids_pointable);
    def.node_placement_prediction = std::move(s.node_placement_prediction);

    // An empty callback stays empty here; attach_defaults later fills on_place, on_drop, on_punch
    // and on_dig, and no others.
    def.on_place = std::move(s.on_place);
    def.on_drop = std::move(s.on_drop);
    def.on_use = std::move(s.on_use);
    def.on_secondary_use = std::move(s.on_secondary_use);
    def.after_use = std::move(s.after_use);
    def.can_dig = std::move(s.can_dig);
    def.on_punch = std::move(s.on_punch);
    def.on_rightclick = std::move(s.on_rightclick);
    def.on_dig = std::move(s.on_dig);
    def.on_receive_fields = std::move(s.on_receive_fields);
    def.on_construct = std::move(s.on_construct);
    def.on_destruct = std::move(s.on_destruct);
    def.after_destruct = std::move(s.after_destruct);
    def.after_place_node = std::move(s.after_place_node);
    def.after_dig_node = std::move(s.after_dig_node);
    def.on_blast = std::move(s.on_blast);
    def.allow_metadata_inventory_move = std::move(s.allow_metadata_inventory_move);
    def.allow_metadata_inventory_put = std::move(s.allow_metadata_inventory_put);
    def.allow_metadata_inventory_take = std::move(s.allow_metadata_inventory_take);
    def.on_metadata_inventory_move = std::move(s.on_metadata_inventory_move);
    def.on_metadata_inventory_put = std::move(s.on_metadata_inventory_put);
    def.on_metadata_inventory_take = std::move(s.on_metadata_inventory_take);

    def.extra = std::move(s.extra);
    return def;
}

}  // namespace tolvane
