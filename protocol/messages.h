#pragma once
// Every message of the tolvane protocol (docs/protocol.md) as a typed
// struct: what a client sends the server (`to_server`) and what the server
// sends a client (`to_client`). The server, the bot and the browser client
// share this one schema; protocol/codec.h reads and writes the messages,
// protocol/schema.json is the same schema as data.
//
// Each message names its "t" in `t`. A field that a message may leave out
// is a std::optional or has its default here (the value a reader assumes
// when the field is absent).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace protocol {

inline constexpr int kVersion = 1;

// Places in the world a client names: three numbers, each within
// +-kPositionLimit (anything else is not a position).
inline constexpr double kPositionLimit = 32767;
struct Position {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Position&, const Position&) = default;
};
// Any three numbers: where the server says something is or goes.
struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};
struct Vec2 {
    double x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};
// Three whole numbers: a map block's position, or a node's.
struct Int3 {
    int x = 0, y = 0, z = 0;
    friend bool operator==(const Int3&, const Int3&) = default;
};
// Bytes carried as base64 text.
struct Bytes {
    std::string bytes;
    friend bool operator==(const Bytes&, const Bytes&) = default;
};
// An axis-aligned box: x1, y1, z1, x2, y2, z2.
using Box = std::array<double, 6>;

// The value of one HUD field in "hud_change": null (a "size" of the
// client's default), a whole number, a number, text, a pair or a position.
struct HudValue {
    std::variant<std::monostate, int, double, std::string, Vec2, Vec3> value;
    friend bool operator==(const HudValue&, const HudValue&) = default;
};

// ---------------------------------------------------------------------------
// Client to server.
namespace to_server {

struct Controls {
    bool up = false, down = false, left = false, right = false, jump = false, aux1 = false, sneak = false,
         dig = false, place = false;
    friend bool operator==(const Controls&, const Controls&) = default;
};

// What "use" points at: {"type":"nothing"}, a node face or an object.
struct Pointed {
    std::string type = "nothing";   // "nothing", "node" or "object"; another word counts as "nothing"
    std::optional<Position> under, above;   // "node"
    std::uint32_t id = 0;                   // "object"
    friend bool operator==(const Pointed&, const Pointed&) = default;
};

// An inventory slot: `loc` is "current_player", "nodemeta:x,y,z" or "detached:name".
struct InvLocation {
    std::string loc;
    std::string list;
    int index = -1;
    friend bool operator==(const InvLocation&, const InvLocation&) = default;
};

struct Login {
    static constexpr std::string_view t = "login";
    std::string name, password;
    int version = 0;
    friend bool operator==(const Login&, const Login&) = default;
};
struct Move {
    static constexpr std::string_view t = "move";
    Position pos;
    double pitch = 0, yaw = 0;   // radians
    Controls controls;
    friend bool operator==(const Move&, const Move&) = default;
};
struct Wield {
    static constexpr std::string_view t = "wield";
    int index = -1;   // 0-based slot of "main"
    friend bool operator==(const Wield&, const Wield&) = default;
};
struct DigStart {
    static constexpr std::string_view t = "dig_start";
    Position pos;
    friend bool operator==(const DigStart&, const DigStart&) = default;
};
struct Dig {
    static constexpr std::string_view t = "dig";
    Position pos;
    friend bool operator==(const Dig&, const Dig&) = default;
};
struct Place {
    static constexpr std::string_view t = "place";
    Position under, above;
    friend bool operator==(const Place&, const Place&) = default;
};
struct PunchNode {
    static constexpr std::string_view t = "punch_node";
    Position pos;
    friend bool operator==(const PunchNode&, const PunchNode&) = default;
};
struct PunchObject {
    static constexpr std::string_view t = "punch_object";
    std::uint32_t id = 0;
    friend bool operator==(const PunchObject&, const PunchObject&) = default;
};
struct Use {
    static constexpr std::string_view t = "use";
    Pointed pointed;
    friend bool operator==(const Use&, const Use&) = default;
};
struct Drop {
    static constexpr std::string_view t = "drop";
    std::optional<int> count;   // absent: the whole stack
    friend bool operator==(const Drop&, const Drop&) = default;
};
struct InvMove {
    static constexpr std::string_view t = "inv_move";
    InvLocation from, to;
    int count = 0;
    friend bool operator==(const InvMove&, const InvMove&) = default;
};
struct Craft {
    static constexpr std::string_view t = "craft";
    int count = 1;
    friend bool operator==(const Craft&, const Craft&) = default;
};
struct Chat {
    static constexpr std::string_view t = "chat";
    std::string text;
    friend bool operator==(const Chat&, const Chat&) = default;
};
struct Fields {
    static constexpr std::string_view t = "fields";
    std::string form;
    std::map<std::string, std::string> fields;
    std::optional<Position> pos;   // the node whose form this is
    friend bool operator==(const Fields&, const Fields&) = default;
};
struct Respawn {
    static constexpr std::string_view t = "respawn";
    friend bool operator==(const Respawn&, const Respawn&) = default;
};

}  // namespace to_server

// Everything a client may send, in the order of the table in docs/protocol.md.
using ToServer = std::variant<to_server::Login, to_server::Move, to_server::Wield, to_server::DigStart,
                              to_server::Dig, to_server::Place, to_server::PunchNode, to_server::PunchObject,
                              to_server::Use, to_server::Drop, to_server::InvMove, to_server::Craft,
                              to_server::Chat, to_server::Fields, to_server::Respawn>;

// ---------------------------------------------------------------------------
// Server to client.
namespace to_client {

// A node's boxes in node units (a node spans -0.5..0.5), unrotated: "regular"
// (the whole node), "fixed" (the boxes in `fixed`, turned by a facedir
// param2), "wallmounted" (wall_top, wall_bottom or wall_side by the
// wallmounted param2) or "leveled" (fixed, as high as the level).
struct NodeBox {
    std::string type = "regular";
    std::vector<Box> fixed;
    std::optional<Box> wall_top, wall_bottom, wall_side;
    friend bool operator==(const NodeBox&, const NodeBox&) = default;
};

// What a tool digs in one group: seconds by the node's rating in the group
// ("1", "2", "3"), the digs it lasts and the highest node level it reaches.
struct DigGroup {
    std::map<std::string, double> times;
    int uses = 20, maxlevel = 0;
    friend bool operator==(const DigGroup&, const DigGroup&) = default;
};

struct ToolCapabilities {
    double full_punch_interval = 1.0;
    int max_drop_level = 0;
    std::map<std::string, DigGroup> groupcaps;
    std::map<std::string, int> damage_groups;
    friend bool operator==(const ToolCapabilities&, const ToolCapabilities&) = default;
};

struct ItemDef {
    std::string name, type, description, inventory_image;
    std::vector<std::string> tiles;
    std::string drawtype;
    bool walkable = true, pointable = true;
    int stack_max = 99;
    std::map<std::string, int> groups;
    // What param1 and param2 hold ("light"; "facedir", "wallmounted"...), "none" when nothing.
    std::string paramtype = "none", paramtype2 = "none";
    bool climbable = false;
    std::optional<NodeBox> node_box, selection_box;          // nodes that have them
    std::optional<ToolCapabilities> tool_capabilities;       // tools and the hand
    friend bool operator==(const ItemDef&, const ItemDef&) = default;
};

struct ObjectProperties {
    std::string visual;
    Vec3 visual_size;
    std::vector<std::string> textures;
    Box collisionbox{};
    bool is_visible = true;
    std::string mesh, nametag;
    friend bool operator==(const ObjectProperties&, const ObjectProperties&) = default;
};

struct ObjectMove {
    std::uint32_t id = 0;
    Vec3 pos, vel;
    double yaw = 0;
    friend bool operator==(const ObjectMove&, const ObjectMove&) = default;
};

// Every field of a HUD element (the table "HUD elements" of docs/protocol.md).
struct HudDef {
    std::string type, name;
    Vec2 position, scale, alignment, offset;
    std::optional<Vec2> size;   // null: the client's default
    std::string text;
    double number = 0;
    int item = 0;
    int direction = 0;
    Vec3 world_pos;
    friend bool operator==(const HudDef&, const HudDef&) = default;
};

struct HudFlagSet {
    bool hotbar = true, healthbar = true, crosshair = true, wielditem = true, breathbar = true;
    friend bool operator==(const HudFlagSet&, const HudFlagSet&) = default;
};

struct LoginOk {
    static constexpr std::string_view t = "login_ok";
    std::string name;
    std::uint32_t id = 0;   // the player's object id
    Vec3 pos;
    int version = kVersion;
    friend bool operator==(const LoginOk&, const LoginOk&) = default;
};
struct LoginFailed {
    static constexpr std::string_view t = "login_failed";
    std::string reason;
    friend bool operator==(const LoginFailed&, const LoginFailed&) = default;
};
struct Disconnect {
    static constexpr std::string_view t = "disconnect";
    std::string reason;
    friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
struct Error {
    static constexpr std::string_view t = "error";
    std::string reason;
    std::string about;   // the refused message's "t"; "" for a malformed one
    friend bool operator==(const Error&, const Error&) = default;
};
struct ItemDefs {
    static constexpr std::string_view t = "itemdefs";
    std::vector<ItemDef> items;
    friend bool operator==(const ItemDefs&, const ItemDefs&) = default;
};
// `data`: zstd of 4096 x (u16 index into `names`, u8 param1, u8 param2),
// little-endian, x fastest, then y, then z.
struct Block {
    static constexpr std::string_view t = "block";
    Int3 pos;   // block position
    std::vector<std::string> names;
    Bytes data;
    friend bool operator==(const Block&, const Block&) = default;
};
struct Node {
    static constexpr std::string_view t = "node";
    Int3 pos;
    std::string name;
    std::uint8_t param1 = 0, param2 = 0;
    friend bool operator==(const Node&, const Node&) = default;
};
struct ObjectAdd {
    static constexpr std::string_view t = "object_add";
    std::uint32_t id = 0;
    std::string kind;   // "player" or the entity kind
    std::string name;        // players
    Vec3 pos;
    double yaw = 0;
    ObjectProperties properties;
    friend bool operator==(const ObjectAdd&, const ObjectAdd&) = default;
};
struct ObjectMoves {
    static constexpr std::string_view t = "object_moves";
    std::vector<ObjectMove> moves;
    friend bool operator==(const ObjectMoves&, const ObjectMoves&) = default;
};
struct ObjectRemove {
    static constexpr std::string_view t = "object_remove";
    std::uint32_t id = 0;
    friend bool operator==(const ObjectRemove&, const ObjectRemove&) = default;
};
struct Inventory {
    static constexpr std::string_view t = "inventory";
    std::map<std::string, std::vector<std::string>> lists;   // list name -> item strings ("" empty)
    // Whose: none for the player's own; "nodemeta:x,y,z" or "detached:name"
    // for one that the player's open form shows.
    std::optional<std::string> loc;
    friend bool operator==(const Inventory&, const Inventory&) = default;
};
// A detached inventory the player may reach ("detached:{name}" in forms).
struct DetachedInventory {
    static constexpr std::string_view t = "detached_inventory";
    std::string name;
    std::map<std::string, std::vector<std::string>> lists;   // list name -> item strings ("" empty)
    friend bool operator==(const DetachedInventory&, const DetachedInventory&) = default;
};
// The form the client shows when the player opens the inventory.
struct InventoryForm {
    static constexpr std::string_view t = "inventory_form";
    std::string text;
    friend bool operator==(const InventoryForm&, const InventoryForm&) = default;
};
struct Hp {
    static constexpr std::string_view t = "hp";
    int hp = 0;
    friend bool operator==(const Hp&, const Hp&) = default;
};
struct Breath {
    static constexpr std::string_view t = "breath";
    int breath = 0;
    friend bool operator==(const Breath&, const Breath&) = default;
};
struct HudAdd {
    static constexpr std::string_view t = "hud_add";
    int id = 0;
    HudDef def;
    friend bool operator==(const HudAdd&, const HudAdd&) = default;
};
struct HudChange {
    static constexpr std::string_view t = "hud_change";
    int id = 0;
    std::string stat;   // a field name of HudDef
    HudValue value;
    friend bool operator==(const HudChange&, const HudChange&) = default;
};
struct HudRemove {
    static constexpr std::string_view t = "hud_remove";
    int id = 0;
    friend bool operator==(const HudRemove&, const HudRemove&) = default;
};
struct HudFlags {
    static constexpr std::string_view t = "hud_flags";
    HudFlagSet flags;
    friend bool operator==(const HudFlags&, const HudFlags&) = default;
};
struct HudHotbar {
    static constexpr std::string_view t = "hud_hotbar";
    std::string image, selected_image;   // "" for the client's own
    friend bool operator==(const HudHotbar&, const HudHotbar&) = default;
};
struct Form {
    static constexpr std::string_view t = "form";
    std::string name, text;
    friend bool operator==(const Form&, const Form&) = default;
};
struct Chat {
    static constexpr std::string_view t = "chat";
    std::string text;
    friend bool operator==(const Chat&, const Chat&) = default;
};
struct Sound {
    static constexpr std::string_view t = "sound";
    int handle = 0;
    std::string name;
    double gain = 1;
    std::optional<Vec3> pos;   // absent: at the listener
    bool loop = false;
    friend bool operator==(const Sound&, const Sound&) = default;
};
struct SoundStop {
    static constexpr std::string_view t = "sound_stop";
    int handle = 0;
    friend bool operator==(const SoundStop&, const SoundStop&) = default;
};
struct SoundFade {
    static constexpr std::string_view t = "sound_fade";
    int handle = 0;
    double step = 0;   // gain per second, toward `gain`
    double gain = 0;   // the gain it ends at; 0 ends the sound
    friend bool operator==(const SoundFade&, const SoundFade&) = default;
};
struct SoundMove {
    static constexpr std::string_view t = "sound_move";
    int handle = 0;
    Vec3 pos;          // where it sounds from now on
    friend bool operator==(const SoundMove&, const SoundMove&) = default;
};
struct Time {
    static constexpr std::string_view t = "time";
    double time_of_day = 0;   // 0..1
    friend bool operator==(const Time&, const Time&) = default;
};
struct PlayerPosition {
    static constexpr std::string_view t = "position";
    Vec3 pos;
    friend bool operator==(const PlayerPosition&, const PlayerPosition&) = default;
};
struct ObjectProps {
    static constexpr std::string_view t = "object_props";
    std::uint32_t id = 0;
    ObjectProperties properties;
    friend bool operator==(const ObjectProps&, const ObjectProps&) = default;
};
struct ObjectAttach {
    static constexpr std::string_view t = "object_attach";
    std::uint32_t id = 0;
    std::optional<std::uint32_t> parent;   // null: detached
    std::string bone;
    Vec3 position, rotation;               // nodes from the parent's position; degrees
    friend bool operator==(const ObjectAttach&, const ObjectAttach&) = default;
};

}  // namespace to_client

// Everything the server may send, in the order of the table in docs/protocol.md.
using ToClient = std::variant<to_client::LoginOk, to_client::LoginFailed, to_client::Disconnect, to_client::Error,
                              to_client::ItemDefs, to_client::Block, to_client::Node, to_client::ObjectAdd,
                              to_client::ObjectMoves, to_client::ObjectRemove, to_client::Inventory,
                              to_client::DetachedInventory, to_client::InventoryForm, to_client::Hp, to_client::Breath, to_client::HudAdd, to_client::HudChange,
                              to_client::HudRemove, to_client::HudFlags, to_client::HudHotbar, to_client::Form,
                              to_client::Chat, to_client::Sound, to_client::SoundStop, to_client::SoundFade,
                              to_client::SoundMove, to_client::Time,
                              to_client::PlayerPosition, to_client::ObjectProps, to_client::ObjectAttach>;

// The "t" of a message.
std::string_view kind_of(const ToServer& message);
std::string_view kind_of(const ToClient& message);

}  // namespace protocol
