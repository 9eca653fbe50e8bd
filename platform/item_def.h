#pragma once
// Item definitions (nodes, craft items, tools, the hand), entity kinds and
// active block modifiers: the records that packages register.
//
// A definition is a record of typed fields. Fields whose default differs by
// item type, or whose absence matters, are optional or empty functions; the
// others carry their default in the member initializer. Registration fills the
// per-type defaults in (see builtin/game/register.cpp). Fields the core never
// reads and the engine does not know go into `extra` untouched.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/item_stack.h"
#include "platform/profiling.h"
#include "platform/types.h"
#include "platform/value.h"

namespace tolvane {

// A box from (min x, y, z) to (max x, y, z) in node units; a node spans -0.5..0.5.
using Box = std::array<double, 6>;

// "regular", "fixed", "wallmounted", "leveled" and their boxes.
struct NodeBox {
    std::string type = "regular";
    std::vector<Box> fixed;
    std::optional<Box> wall_top, wall_bottom, wall_side;
};

struct GroupCap {
    std::map<int, double> times;   // group level (1, 2, 3) to dig seconds
    int uses = 20;                 // 0: never wears
    int maxlevel = 0;
};

struct ToolCapabilities {
    double full_punch_interval = 1.0;
    int max_drop_level = 0;
    std::map<std::string, GroupCap> groupcaps;
    std::map<std::string, int> damage_groups;
    // The older tool fields (basetime, dt_*, dd_*) of tools registered the old
    // way, kept under their own names for engines that still read them.
    std::map<std::string, double> legacy_fields;
};

// What digging a node with a tool costs, computed by the engine.
struct DigParams {
    bool diggable = false;
    double time = 0;
    int wear = 0;   // on the 65535 scale
};

struct SimpleSound {
    std::string name;
    double gain = 1.0;
};

struct NodeSounds {
    std::optional<SimpleSound> footstep, dig, dug, place, place_failed;
};

// Drop table entry and drop rule of a node (see get_node_drops).
struct DropEntry {
    std::vector<std::string> items;
    std::optional<int> rarity;
    std::optional<std::vector<std::string>> tools;
};
struct DropTable {
    std::vector<DropEntry> items;      // empty with no max_items: yields nothing
    std::optional<int> max_items;
};
// Absent: the node itself; a string: that item string ("" nothing); a table.
struct Drop {
    std::optional<std::string> item;
    std::optional<DropTable> table;
    static Drop string(std::string s) { return {std::move(s), std::nullopt}; }
    static Drop of(DropTable t) { return {std::nullopt, std::move(t)}; }
};

enum class ItemType { none, node, craft, tool };
const char* item_type_name(ItemType t);

// The node kinds a definition chooses among. Each has one text name, the one
// definitions, logs and the protocol use ("normal", "facedir", "source"...);
// `*_name` gives it and `*_from_name` reads it back (nothing for a name that
// is none of them).

// How clients draw the node.
enum class DrawType {
    normal, airlike, liquid, flowingliquid, glasslike, glasslike_framed, glasslike_framed_optional,
    allfaces, allfaces_optional, torchlike, signlike, plantlike, firelike, fencelike, raillike, nodebox, mesh
};
const char* drawtype_name(DrawType t);
std::optional<DrawType> drawtype_from_name(std::string_view name);

// What param1 holds: nothing, or the light level ("light").
enum class ParamType { none, light };
const char* paramtype_name(ParamType t);
std::optional<ParamType> paramtype_from_name(std::string_view name);

// What param2 holds: nothing, a free byte ("full"), the side of the support
// ("wallmounted", 0 to 5), a facing ("facedir", 0 to 23), the level of a
// flowing liquid ("flowingliquid") or of a leveled node ("leveled").
enum class ParamType2 { none, full, wallmounted, facedir, flowingliquid, leveled };
const char* paramtype2_name(ParamType2 t);
std::optional<ParamType2> paramtype2_from_name(std::string_view name);

// Whether the node is a liquid, and which of its two forms.
enum class LiquidType { none, source, flowing };
const char* liquidtype_name(LiquidType t);
std::optional<LiquidType> liquidtype_from_name(std::string_view name);

// An animated tile image: frames of aspect_w x aspect_h stacked vertically in
// the image, played once every `length` seconds.
struct TileAnimation {
    std::string type = "vertical_frames";
    int aspect_w = 16;
    int aspect_h = 16;
    double length = 1.0;
    bool operator==(const TileAnimation&) const = default;
};

// What a tile may carry beside its image; absent fields are the engine's choice.
struct TileOptions {
    std::optional<TileAnimation> animation{};
    std::optional<bool> backface_culling{};
    std::optional<bool> tileable_vertical{};   // false: the image must not repeat upwards
};

// One tile of a node: an image name, and for the few tiles that need more,
// the options above. A plain name converts, so `tiles = {"a.png", "b.png"}`
// reads as it always did; `Tile{"c.png", {.tileable_vertical = false}}` adds options.
struct Tile {
    std::string name;
    std::optional<TileAnimation> animation;
    std::optional<bool> backface_culling;
    std::optional<bool> tileable_vertical;

    Tile() = default;
    Tile(const char* image) : name(image) {}
    Tile(std::string image) : name(std::move(image)) {}
    Tile(std::string image, TileOptions options)
        : name(std::move(image)),
          animation(std::move(options.animation)),
          backface_culling(options.backface_culling),
          tileable_vertical(options.tileable_vertical) {}
    bool operator==(const Tile&) const = default;
};


// Callback signatures. Positions, nodes and pointed things are fresh copies;
// item stacks are passed as they are and may be changed by the callee. A
// callback that "returns nothing" returns std::nullopt. Node positions are
// NodePos, which reads as a Pos, so a callback written as `(Pos pos, ...)`
// or `(const Pos& pos, ...)` still fits; a drop's position is a point.
using OnPlace = std::function<std::optional<ItemStack>(ItemStack& stack, const ObjectRef& placer,
                                                       const PointedThing& pointed)>;
using OnDrop = std::function<std::optional<ItemStack>(ItemStack& stack, const ObjectRef& dropper, Pos pos)>;
using OnUse = std::function<std::optional<ItemStack>(ItemStack& stack, const ObjectRef& user,
                                                     const PointedThing& pointed)>;
using AfterUse = std::function<std::optional<ItemStack>(ItemStack& stack, const ObjectRef& user,
                                                        const Node& node, const DigParams& params)>;
using OnPunchNode = std::function<void(NodePos pos, const Node& node, const ObjectRef& puncher,
                                       const PointedThing& pointed)>;
using OnRightclick = std::function<std::optional<ItemStack>(NodePos pos, const Node& node, const ObjectRef& clicker,
                                                            ItemStack& stack, const PointedThing& pointed)>;
using OnDig = std::function<void(NodePos pos, const Node& node, const ObjectRef& digger)>;
using CanDig = std::function<bool(NodePos pos, const ObjectRef& player)>;
using OnConstruct = std::function<void(NodePos pos)>;
using OnDestruct = std::function<void(NodePos pos)>;
using AfterDestruct = std::function<void(NodePos pos, const Node& oldnode)>;
using AfterPlaceNode = std::function<bool(NodePos pos, const ObjectRef& placer, ItemStack& stack,
                                          const PointedThing& pointed)>;
using AfterDigNode = std::function<void(NodePos pos, const Node& oldnode, const Value& oldmeta,
                                        const ObjectRef& digger)>;
using OnReceiveFields = std::function<void(NodePos pos, const std::string& formname,
                                           const std::map<std::string, std::string>& fields,
                                           const ObjectRef& sender)>;
using AllowInvMove = std::function<int(NodePos pos, const std::string& from_list, int from_index,
                                       const std::string& to_list, int to_index, int count,
                                       const ObjectRef& player)>;
using AllowInvPut = std::function<int(NodePos pos, const std::string& list, int index, const ItemStack& stack,
                                      const ObjectRef& player)>;
using OnInvMove = std::function<void(NodePos pos, const std::string& from_list, int from_index,
                                     const std::string& to_list, int to_index, int count,
                                     const ObjectRef& player)>;
using OnInvPut = std::function<void(NodePos pos, const std::string& list, int index, const ItemStack& stack,
                                    const ObjectRef& player)>;
using OnBlast = std::function<void(NodePos pos, double intensity)>;

// The profiler's names for the callbacks the engine runs on an item or node
// ("node {name} on_construct", "item {name} on_use"), under the package that
// registered it. Made at registration with the package and label; each
// callback's name is built the first time it is measured, so definitions do
// not carry a dozen strings for a profiler that may never run.
struct ItemCallbackSites {
    enum Kind {
        on_construct, on_destruct, after_destruct, on_place, on_secondary_use, on_use, on_punch, on_dig,
        on_drop, on_receive_fields, on_metadata_inventory_put, on_metadata_inventory_take,
        on_metadata_inventory_move, kind_count
    };
    ItemCallbackSites(std::string package, std::string label)
        : package_(std::move(package)), label_(std::move(label)) {}
    // The site of one callback, built on first use (game thread only).
    const CallbackSite& site(Kind kind) const;

private:
    std::string package_, label_;
    mutable std::array<std::unique_ptr<CallbackSite>, kind_count> sites_;
};

struct ItemDef {
    // Set by registration.
    std::string name;
    ItemType type = ItemType::none;

    // Common fields.
    std::string description;
    Groups groups;
    std::string inventory_image;
    std::string wield_image;
    std::string image;                       // older name for inventory_image
    Pos wield_scale{1, 1, 1};
    std::optional<int> stack_max;            // 99 (tools: always 1) when absent
    std::optional<bool> usable;              // nodes: false
    bool liquids_pointable = false;
    std::optional<ToolCapabilities> tool_capabilities;
    std::optional<std::string> node_placement_prediction;

    OnPlace on_place;                        // late call of item_place when empty
    OnDrop on_drop;                          // late call of item_drop (not for "none")
    OnUse on_use;
    OnUse on_secondary_use;
    AfterUse after_use;

    // Node fields.
    CanDig can_dig;
    OnPunchNode on_punch;                    // late call of node_punch when empty
    OnRightclick on_rightclick;
    OnDig on_dig;                            // late call of node_dig when empty
    OnReceiveFields on_receive_fields;
    OnConstruct on_construct;
    OnDestruct on_destruct;
    AfterDestruct after_destruct;
    std::shared_ptr<const ItemCallbackSites> callback_sites = nullptr;   // set by registration
    AfterPlaceNode after_place_node;
    AfterDigNode after_dig_node;
    OnBlast on_blast;
    AllowInvMove allow_metadata_inventory_move;
    AllowInvPut allow_metadata_inventory_put;
    AllowInvPut allow_metadata_inventory_take;
    OnInvMove on_metadata_inventory_move;
    OnInvPut on_metadata_inventory_put;
    OnInvPut on_metadata_inventory_take;

    DrawType drawtype = DrawType::normal;
    double visual_scale = 1.0;
    // Six tiles in the order top, bottom, +X, -X, +Z, -Z; fewer repeat the last.
    std::vector<Tile> tiles;
    std::vector<Tile> special_tiles;         // liquids' surfaces, optional leaves' inner faces
    int alpha = 255;
    std::array<int, 4> post_effect_color{0, 0, 0, 0};   // a, r, g, b
    ParamType paramtype = ParamType::none;
    std::optional<ParamType2> paramtype2;    // none when absent (flowing liquids: flowingliquid)
    bool is_ground_content = true;
    bool sunlight_propagates = false;
    bool walkable = true;
    bool pointable = true;
    bool diggable = true;
    bool climbable = false;
    bool buildable_to = false;
    bool air_equivalent = false;
    LiquidType liquidtype = LiquidType::none;
    std::string liquid_alternative_flowing;
    std::string liquid_alternative_source;
    int liquid_viscosity = 0;
    int liquid_range = 8;
    bool liquid_renewable = true;
    int drowning = 0;
    int light_source = 0;
    int damage_per_second = 0;
    std::optional<NodeBox> node_box;
    std::optional<NodeBox> selection_box;    // "regular" when absent
    std::optional<NodeBox> collision_box;
    bool legacy_facedir_simple = false;
    bool legacy_wallmounted = false;
    bool is_furnace_like = false;
    std::optional<Drop> drop;                // absent: the node itself
    int leveled = 0;                         // > 0: param2 holds a level
    NodeSounds sounds;

    // Older recipe fields, turned into recipes at registration.
    std::string cookresult_itemstring;
    std::optional<double> furnace_cooktime;
    std::optional<double> furnace_burntime;

    // Fields passed through untouched (drawing hints, package-specific data).
    std::map<std::string, Value> extra;

    // The paramtype2 in force.
    ParamType2 paramtype2_value() const { return paramtype2.value_or(ParamType2::none); }
    int stack_max_value() const { return type == ItemType::tool ? 1 : stack_max.value_or(99); }
    int group(const std::string& g) const {
        auto it = groups.find(g);
        return it == groups.end() ? 0 : it->second;
    }
};

using ItemDefPtr = std::shared_ptr<ItemDef>;

// Starting properties of an object.
struct ObjectProperties {
    int hp_max = 10;
    bool physical = false;
    bool collide_with_objects = true;
    Box collisionbox{-0.5, -0.5, -0.5, 0.5, 0.5, 0.5};
    std::string visual = "cube";
    Pos visual_size{1, 1, 1};
    std::vector<std::string> textures;
    std::pair<int, int> spritediv{1, 1};
    std::pair<int, int> initial_sprite_basepos{0, 0};
    bool is_visible = true;
    bool automatic_rotate = false;
    double stepheight = 0;
    bool makes_footstep_sound = false;
    std::string mesh;
    std::string nametag;
    std::map<std::string, Value> extra;
};

// The game side of an object of a registered kind. A class per kind derives
// from this, holding the prototype's own fields as members.
class Entity {
public:
    virtual ~Entity() = default;
    ObjectRef object;              // the object this entity drives (set by the engine)
    std::string name;              // the kind name

    virtual void on_activate(const std::string& staticdata, double dtime_s) { (void)staticdata; (void)dtime_s; }
    virtual void on_step(double dtime) { (void)dtime; }
    virtual void on_punch(const ObjectRef& hitter, double time_from_last_punch,
                          const ToolCapabilities* caps, Pos dir) {
        (void)hitter; (void)time_from_last_punch; (void)caps; (void)dir;
    }
    virtual void on_rightclick(const ObjectRef& clicker) { (void)clicker; }
    // Text saved with the object; handed back to on_activate when it comes back.
    virtual std::string get_staticdata() { return {}; }
    // Whether on_punch is overridden; objects without it take damage from punches.
    virtual bool handles_punch() const { return false; }
};

// The profiler's names for an entity kind's callbacks, made once at
// registration: "entity {name} on_step" under the registering package.
struct EntityCallbackSites {
    CallbackSite on_activate, on_step, on_punch, on_rightclick, get_staticdata;
};

// An entity kind: its starting properties and a factory for its entities.
struct EntityDef {
    std::string name;
    ObjectProperties initial_properties;
    std::function<std::unique_ptr<Entity>()> create;
    std::shared_ptr<const EntityCallbackSites> callback_sites = nullptr;   // set by the registration
};

// An active block modifier.
struct AbmDef {
    std::vector<std::string> nodenames;   // names or "group:name"
    std::vector<std::string> neighbors;   // same form; when given one must touch the node
    double interval = 10;
    int chance = 50;
    bool catch_up = true;
    std::function<void(NodePos pos, const Node& node, int active_object_count,
                       int active_object_count_wider)>
        action;
    std::shared_ptr<const CallbackSite> site;   // set by the registration: package and place
};

}  // namespace tolvane
