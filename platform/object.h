#pragma once
// Objects in the world: entities of registered kinds, and players.
// An ObjectRef stays safe to hold after the object is gone: is_valid() turns
// false and the other operations do nothing and answer with defaults.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/hud.h"
#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/types.h"

namespace tolvane {

// Controls a player is holding.
struct PlayerControls {
    bool up = false, down = false, left = false, right = false;
    bool jump = false, aux1 = false, sneak = false, dig = false, place = false;
};

class Object {
public:
    virtual ~Object() = default;

    // --- every object ---
    virtual bool is_valid() const = 0;                         // false once removed
    virtual bool is_player() const = 0;                        // true for player objects
    virtual unsigned id() const = 0;                           // the engine's object id
    virtual Pos get_pos() const = 0;                           // current position
    virtual void set_pos(Pos p) = 0;                           // moves at once
    virtual void move_to(Pos p, bool continuous = false) = 0;  // moves, interpolated for clients
    virtual Pos get_velocity() const = 0;                      // nodes per second
    virtual void set_velocity(Pos v) = 0;                      // sets the velocity
    virtual Pos get_acceleration() const = 0;                  // nodes per second squared
    virtual void set_acceleration(Pos a) = 0;                  // sets the acceleration
    virtual double get_yaw() const = 0;                        // radians
    virtual void set_yaw(double yaw) = 0;                      // radians
    virtual int get_hp() const = 0;                            // hit points
    virtual void set_hp(int hp) = 0;                           // clamps; 0 kills
    virtual void remove() = 0;                                 // removes the object (not players)
    virtual const ObjectProperties& get_properties() const = 0;  // current properties
    virtual void set_properties(const ObjectProperties& p) = 0;  // replaces the properties
    virtual std::map<std::string, int> get_armor_groups() const = 0;  // e.g. {"immortal": 1}
    virtual void set_armor_groups(const std::map<std::string, int>& groups) = 0;  // replaces them
    // Punches this object with the given capabilities from `puncher`.
    virtual void punch(const ObjectRef& puncher, double time_from_last_punch,
                       const ToolCapabilities& caps, std::optional<Pos> dir) = 0;
    virtual void right_click(const ObjectRef& clicker) = 0;    // runs on_rightclick
    virtual void set_attach(const ObjectRef& parent, const std::string& bone, Pos position,
                            Pos rotation) = 0;                 // attaches to a parent
    virtual void set_detach() = 0;                             // detaches
    virtual ObjectRef get_attach() const = 0;                  // the parent, or null
    virtual Entity* get_entity() = 0;                          // game side of an entity, or null

    // --- resting ---
    // Lets a still object skip its steps: neither on_step nor its motion runs
    // until something can change for it (a node written or a block loaded or
    // unloaded within one node of its box; its position, velocity,
    // acceleration or properties set; a punch, a right click, wake()) or
    // `wake_after` seconds have passed (negative: no limit). Its next on_step
    // then gets all the time since its last one. False, and it stays awake,
    // while it moves, is attached, or is a player.
    virtual bool sleep(double wake_after) { (void)wake_after; return false; }
    virtual void wake() {}                                     // ends a sleep now
    virtual bool is_asleep() const { return false; }          // sleeping now
    // Seconds since its last on_step that its next on_step will be given on
    // top (the time it slept or coasted); 0 for an object that steps every step.
    virtual double unstepped_time() const { return 0; }

    // --- coasting ---
    // Lets a moving object skip its on_step while nothing can change for it:
    // its motion still runs every step, but on_step comes back (with all the
    // time since its last one, as after a sleep) at the first step where the
    // node at its position + `probe` is of another kind than when it began to
    // coast (or not loaded), after a move that was stopped on any axis or
    // left its vertical velocity at zero, when any of the things that end a
    // sleep happens, or when `wake_after` seconds have passed (negative: no
    // limit). False, and it steps as before, while it is attached, is a
    // player, or the node at the probe cannot be read.
    virtual bool coast(Pos probe, double wake_after) { (void)probe; (void)wake_after; return false; }
    virtual bool is_coasting() const { return false; }

    // --- players (non-players answer with defaults) ---
    virtual std::string get_player_name() const = 0;           // "" for non-players
    virtual Pos get_look_dir() const = 0;                      // unit vector
    virtual double get_look_pitch() const = 0;                 // radians
    virtual double get_look_yaw() const = 0;                   // radians
    virtual PlayerControls get_player_control() const = 0;     // pressed controls
    virtual int get_breath() const = 0;                        // 0..11
    virtual void set_breath(int breath) = 0;                   // clamps to 0..11
    virtual Inventory* get_inventory() = 0;                    // null when it has none
    virtual std::string get_wield_list() const = 0;            // "main"
    virtual int get_wield_index() const = 0;                   // slot index from 0
    virtual ItemStack get_wielded_item() const = 0;            // the stack in the wield slot
    virtual bool set_wielded_item(const ItemStack& stack) = 0;  // false when it has no wield slot
    virtual void set_inventory_formspec(const std::string& form) = 0;  // the form its inventory key opens
    virtual std::string get_inventory_formspec() const = 0;          // that form

    // --- a player's HUD (non-players have none; these answer with defaults) ---
    virtual std::optional<int> hud_add(const HudElement& def) { (void)def; return std::nullopt; }  // its id
    virtual bool hud_change(int id, const std::string& stat, const HudValue& value) {  // one field
        (void)id; (void)stat; (void)value; return false;
    }
    virtual bool hud_remove(int id) { (void)id; return false; }              // false when no such element
    virtual std::optional<HudElement> hud_get(int id) const { (void)id; return std::nullopt; }  // its definition
    virtual void hud_set_flags(const HudFlags& flags) { (void)flags; }       // what the client draws itself
    virtual HudFlags hud_get_flags() const { return {}; }                   // those flags
    virtual void hud_set_hotbar_image(const std::string& texture) { (void)texture; }  // hotbar backdrop
    virtual std::string hud_get_hotbar_image() const { return {}; }          // "" for the client's own
    virtual void hud_set_hotbar_selected_image(const std::string& texture) { (void)texture; }  // selected slot
    virtual std::string hud_get_hotbar_selected_image() const { return {}; }  // "" for the client's own
};

}  // namespace tolvane
