#pragma once
// One object in the world as the engine holds it: an entity of a registered
// kind, or a connected player. Game code sees it through tolvane::Object.
//
// Removal is two-phase: remove() makes the object invalid at once (it leaves
// every query, setters do nothing), and the ObjectManager lets go of it and
// of its entity at the end of the step, so references held by callers and an
// entity removing itself inside its own callback stay safe. Getters of a
// removed object keep answering its last state.

#include <memory>
#include <string>
#include <vector>

#include "engine/objects/player_hud.h"
#include "engine/objects/stored_object.h"
#include "platform/object.h"
#include "engine/objects/platform_names.h"

namespace engine::objects {

class ObjectManager;
class ServerObject;
struct IndexCell;

// An object's place in the manager's spatial index; the position is kept
// beside the pointer so queries need not touch objects they reject.
struct ObjectIndexEntry {
    Pos pos;
    ServerObject* object;
};

class ServerObject final : public Object, public std::enable_shared_from_this<ServerObject> {
public:
    ServerObject(ObjectManager* manager, unsigned id, bool player);
    ~ServerObject() override;

    // --- Object ---
    bool is_valid() const override { return !removed_; }
    bool is_player() const override { return player_; }
    unsigned id() const override { return id_; }
    Pos get_pos() const override;
    void set_pos(Pos p) override;
    void move_to(Pos p, bool continuous = false) override;
    Pos get_velocity() const override;
    void set_velocity(Pos v) override;
    Pos get_acceleration() const override;
    void set_acceleration(Pos a) override;
    double get_yaw() const override { return yaw_; }
    void set_yaw(double yaw) override;
    int get_hp() const override { return hp_; }
    void set_hp(int hp) override;
    void remove() override;
    const ObjectProperties& get_properties() const override { return properties_; }
    void set_properties(const ObjectProperties& p) override;
    std::map<std::string, int> get_armor_groups() const override { return armor_groups_; }
    void set_armor_groups(const std::map<std::string, int>& groups) override;
    void punch(const ObjectRef& puncher, double time_from_last_punch, const ToolCapabilities& caps,
               std::optional<Pos> dir) override;
    void right_click(const ObjectRef& clicker) override;
    void set_attach(const ObjectRef& parent, const std::string& bone, Pos position, Pos rotation) override;
    void set_detach() override;
    ObjectRef get_attach() const override;
    Entity* get_entity() override { return removed_ ? nullptr : entity_.get(); }
    bool sleep(double wake_after) override;
    void wake() override;
    bool is_asleep() const override { return asleep_; }
    double unstepped_time() const override;
    bool coast(Pos probe, double wake_after) override;
    bool is_coasting() const override { return coasting_; }

    std::string get_player_name() const override { return player_ ? name_ : std::string(); }
    // A player whose session is open (the engine marks it as the session
    // opens and ends): a lookup by name then needs only the object's table.
    bool has_session() const { return session_; }
    void set_session(bool open) { session_ = open; }
    Pos get_look_dir() const override;
    double get_look_pitch() const override { return pitch_; }
    double get_look_yaw() const override { return player_ ? yaw_ : 0.0; }
    PlayerControls get_player_control() const override { return controls_; }
    int get_breath() const override { return breath_; }
    void set_breath(int breath) override;
    Inventory* get_inventory() override { return player_ && !removed_ ? inventory_.get() : nullptr; }
    std::string get_wield_list() const override { return player_ ? "main" : ""; }
    int get_wield_index() const override { return player_ ? wield_index_ : 0; }
    ItemStack get_wielded_item() const override;
    bool set_wielded_item(const ItemStack& stack) override;
    void set_inventory_formspec(const std::string& form) override;
    std::string get_inventory_formspec() const override { return formspec_; }
    const std::string& inventory_formspec() const { return formspec_; }
    std::uint64_t inventory_formspec_revision() const { return formspec_revision_; }   // grows with every set
    std::optional<int> hud_add(const HudElement& def) override;
    bool hud_change(int id, const std::string& stat, const HudValue& value) override;
    bool hud_remove(int id) override;
    std::optional<HudElement> hud_get(int id) const override;
    void hud_set_flags(const HudFlags& flags) override;
    HudFlags hud_get_flags() const override { return hud_.flags; }
    void hud_set_hotbar_image(const std::string& texture) override;
    std::string hud_get_hotbar_image() const override { return hud_.hotbar_image; }
    void hud_set_hotbar_selected_image(const std::string& texture) override;
    std::string hud_get_hotbar_selected_image() const override { return hud_.hotbar_selected_image; }

    // --- engine side ---
    static constexpr int kPlayerHpMax = 20;
    static constexpr int kBreathMax = 11;
    static constexpr int kMainListSize = 32;

    // The entity kind name ("" for players).
    const std::string& kind() const { return kind_; }
    // The player's look, from the client: pitch positive looks down, yaw 0 looks +Z.
    void set_look(double pitch, double yaw);
    void set_player_control(const PlayerControls& c) { controls_ = c; }
    void set_wield_index(int index);
    // The parent while attached and the parent is still valid, else null.
    std::shared_ptr<ServerObject> attach_parent() const;
    bool is_attached() const { return !parent_.expired(); }
    // The player's HUD, for mirroring to its client.
    const PlayerHud& hud() const { return hud_; }
    // Grow with every change of the properties and of the attachment, so
    // whoever mirrors them compares one number per step.
    std::uint32_t properties_revision() const { return properties_revision_; }
    std::uint32_t attach_revision() const { return attach_revision_; }
    const std::string& attach_bone() const { return attach_bone_; }
    Pos attach_position() const { return attach_position_; }
    Pos attach_rotation() const { return attach_rotation_; }

private:
    friend class ObjectManager;

    // Runs an entity callback; a failure is logged and the step goes on.
    template <class F>
    void guarded(const char* what, F&& f);
    // Runs an entity callback, measured by the manager's timer.
    template <class F>
    void timed(CallbackSite EntityCallbackSites::*which, F&& call);
    void apply_damage(int damage);
    void log(LogLevel level, const std::string& line) const;

    ObjectManager* manager_;   // null once the manager is gone
    unsigned id_;
    bool player_;
    bool session_ = false;
    bool removed_ = false;
    bool dead_ = false;        // players: hp reached 0, until it rises again
    // The spatial index cell (map block) this object is filed under, the
    // list of the block's eighth holding it, and its slot there (in the
    // first cache line: a coasting object's step reads nothing else).
    bool indexed_ = false;
    std::vector<ObjectIndexEntry>* cell_list_ = nullptr;
    std::size_t cell_slot_ = 0;
    std::uint64_t cell_ = 0;
    IndexCell* index_cell_ = nullptr;
    // Where that eighth starts: it holds positions whose (coordinate + 0.5)
    // lies in [lo, lo + 8) on every axis, so a move inside it is told
    // without rounding.
    double eighth_lo_[3] = {0, 0, 0};

    // What every step reads sits together at the front.
    std::unique_ptr<Entity> entity_;
    Pos pos_, velocity_, acceleration_;
    std::weak_ptr<ServerObject> parent_;
    // Resting (see Object::sleep). The watched nodes are those within one
    // node of the box where it fell asleep.
    bool asleep_ = false;
    bool coasting_ = false;         // moving without on_step (see Object::coast)
    bool owes_time_ = false;        // slept or coasted since its last on_step
    std::uint32_t sleep_serial_ = 0;
    double stepped_clock_ = 0;      // the manager's clock at its last on_step
    int watch_lo_[3] = {0, 0, 0}, watch_hi_[3] = {0, 0, 0};
    std::size_t order_index_ = 0;   // its place in the manager's step order
    std::shared_ptr<const EntityCallbackSites> sites_;   // its kind's, for the profiler
    // Asleep: its stored record as first taken during this sleep (the sleep
    // of sleep_serial_ resting_serial_), which periodic saves may reuse.
    std::unique_ptr<StoredObject> resting_record_;
    std::uint32_t resting_serial_ = 0;
    ObjectProperties properties_;
    std::string kind_;
    std::map<std::string, int> armor_groups_{{"fleshy", 100}};
    double yaw_ = 0;
    int hp_ = 0;
    int breath_ = kBreathMax;

    std::uint32_t properties_revision_ = 0, attach_revision_ = 0;
    std::string attach_bone_;
    Pos attach_position_, attach_rotation_;

    std::string name_;
    double pitch_ = 0;
    PlayerControls controls_;
    int wield_index_ = 0;
    std::unique_ptr<Inventory> inventory_;
    std::string formspec_;
    std::uint64_t formspec_revision_ = 0;
    PlayerHud hud_;
};

}  // namespace engine::objects
