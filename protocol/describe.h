/*
 * Ties the structs of messages.h to constexpr tuples of descriptors, so that generic code can walk
 * a message without knowing its type. Each descriptor pairs a wire name with a pointer to member,
 * through which a value is reached in an object, and adds the rule for absence and the texts for
 * refusal. Record is specialised through a macro for messages that have fields, and by hand for
 * the records nested in them and for the one empty message. A field whose type has a Record of its
 * own leads the walk one level deeper; Described tells such types from leaves.
 */
#pragma once
// The schema itself: for each message and each record inside one, its
// fields in the order they are read, with their wire names, whether they
// may be left out and the reason a client is given when one is not right.
// The codec reads and writes messages by these lists and schema.json is
// written from them, so the three cannot disagree.

#include <string_view>
#include <tuple>

#include "protocol/messages.h"

namespace protocol::describe {

// Optional and lenient differ when a field is present but wrong: "controls":5 in "move" reads as
// no controls, while "pitch":"up" refuses the message. For a std::optional that is none, optional
// leaves the key out when written and nullable writes null.
enum class Presence {
    required,   // absent: the message is malformed
    optional,   // absent: the default (a std::optional: none, and left out when written)
    lenient,    // absent or not even of the field's JSON kind: the default
    nullable,   // a std::optional written as null when none; null or absent read as none
};

// T is the C++ type of the member, so the type alone selects how a value is read and written. The
// name and the reasons are not owned: they must point at text that lives as long as the program,
// as literals do.
template <class S, class T>
struct Field {
    std::string_view name;
    // Used as object.*member. The C++ name and the wire name are independent, so renaming a member
    // leaves the protocol as it was, and changing `name` changes it.
    T S::*member;
    Presence presence;
    // The reason a message is refused with when this field is absent
    // (required) or not a value of its type; none: "Malformed message".
    const char* fault;
    // A map's: the reason when one of its values is not of its type.
    const char* element_fault;
};

// Lets S and T be deduced from the member pointer: field("hp", &S::hp) in the record of Hp gives a
// Field<Hp, int> that is required and has no reason of its own.
template <class S, class T>
constexpr Field<S, T> field(std::string_view name, T S::*member, Presence presence = Presence::required,
                            const char* fault = nullptr, const char* element_fault = nullptr) {
    // Filled by position, so this order must match the members of Field. The last two have the
    // same type, and swapping them would still compile.
    return {name, member, presence, fault, element_fault};
}

// The reason given for a field that is wrong and names no reason of its own.
inline constexpr const char* kMalformed = "Malformed message";

// Record<S>: `fields` (a tuple of Field), for a record inside messages also
// `name` (its type in schema.json), and optionally `valid(const S&)`, a rule
// over the fields together, with `invalid`, the reason when it fails (none:
// the reason of the field that holds the record).
template <class S>
struct Record;

using P = Presence;

// A message's record: its type and its fields, nothing else. Inside the
// field list `S` names the message type.
#define PROTOCOL_MESSAGE(Type, ...)                                     \
    template <>                                                         \
    struct Record<Type> {                                               \
        using S = Type;                                                 \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__);    \
    }

// --- records inside messages ---

template <>
struct Record<to_server::Controls> {
    using S = to_server::Controls;
    static constexpr std::string_view name = "controls";
    // Absent keys are false, so a client may send just what is pressed: {"up":true} leaves the
    // other eight false.
    static constexpr auto fields = std::make_tuple(
        field("up", &S::up, P::optional), field("down", &S::down, P::optional), field("left", &S::left, P::optional),
        field("right", &S::right, P::optional), field("jump", &S::jump, P::optional),
        field("aux1", &S::aux1, P::optional), field("sneak", &S::sneak, P::optional),
        field("dig", &S::dig, P::optional), field("place", &S::place, P::optional));
};

// Shared by the two fields, for a value that is not a position, and by the rule below, for one
// that is absent. The client gets the same text either way.
inline constexpr const char* kPointedNode = "pointed node needs under and above";
template <>
struct Record<to_server::Pointed> {
    using S = to_server::Pointed;
    static constexpr std::string_view name = "pointed";
    static constexpr auto fields = std::make_tuple(field("type", &S::type, P::optional),
                                                   field("under", &S::under, P::optional, kPointedNode),
                                                   field("above", &S::above, P::optional, kPointedNode),
                                                   field("id", &S::id, P::optional));
    // Needed because under and above are optional on their own: a "node" with only `under` passes
    // field by field and fails here. The test is for presence, so a position of 0, 0, 0 counts,
    // and other types pass without either.
    static bool valid(const S& p) { return p.type != "node" || (p.under && p.above); }
    static constexpr const char* invalid = kPointedNode;
};

template <>
struct Record<to_server::InvLocation> {
    using S = to_server::InvLocation;
    static constexpr std::string_view name = "inv_location";
    static constexpr auto fields = std::make_tuple(field("loc", &S::loc, P::optional),
                                                   field("list", &S::list, P::optional),
                                                   field("index", &S::index, P::optional));
    // The defaults "", "" and -1 all fail this rule, so it also catches absent fields, which
    // P::optional lets through. Index 0 is the first slot. Whether the list exists and reaches
    // that far is not decided here.
    static bool valid(const S& l) { return !l.loc.empty() && !l.list.empty() && l.index >= 0; }
    // The holder's reason is used: a "from" without an index keeps -1, fails, and gives "inv_move
    // needs from and to".
    static constexpr const char* invalid = nullptr;
};

template <>
struct Record<to_client::NodeBox> {
    using S = to_client::NodeBox;
    static constexpr std::string_view name = "node_box";
    // Only the type is required. An absent `fixed` reads as an empty list, an absent wall box as
    // none.
    static constexpr auto fields = std::make_tuple(
        field("type", &S::type), field("fixed", &S::fixed, P::optional), field("wall_top", &S::wall_top, P::optional),
        field("wall_bottom", &S::wall_bottom, P::optional), field("wall_side", &S::wall_side, P::optional));
};

template <>
struct Record<to_client::DigGroup> {
    using S = to_client::DigGroup;
    static constexpr std::string_view name = "dig_group";
    // Required although the struct has defaults: uses = 20 and maxlevel = 0 serve code that builds
    // a DigGroup, and do not fill in for a key absent from the text.
    static constexpr auto fields = std::make_tuple(field("times", &S::times), field("uses", &S::uses),
                                                   field("maxlevel", &S::maxlevel));
};

template <>
struct Record<to_client::ToolCapabilities> {
    using S = to_client::ToolCapabilities;
    static constexpr std::string_view name = "tool_capabilities";
    static constexpr auto fields = std::make_tuple(
        field("full_punch_interval", &S::full_punch_interval), field("max_drop_level", &S::max_drop_level),
        field("groupcaps", &S::groupcaps), field("damage_groups", &S::damage_groups));
};

template <>
struct Record<to_client::ItemDef> {
    using S = to_client::ItemDef;
    static constexpr std::string_view name = "item_def";
    // The first ten fields are required. The last six may be absent and then read as "none",
    // "none", false and three empty optionals.
    static constexpr auto fields = std::make_tuple(
        field("name", &S::name), field("type", &S::type), field("description", &S::description),
        field("inventory_image", &S::inventory_image), field("tiles", &S::tiles), field("drawtype", &S::drawtype),
        field("walkable", &S::walkable), field("pointable", &S::pointable), field("stack_max", &S::stack_max),
        field("groups", &S::groups), field("paramtype", &S::paramtype, P::optional),
        field("paramtype2", &S::paramtype2, P::optional), field("climbable", &S::climbable, P::optional),
        field("node_box", &S::node_box, P::optional), field("selection_box", &S::selection_box, P::optional),
        field("tool_capabilities", &S::tool_capabilities, P::optional));
};

template <>
struct Record<to_client::ObjectProperties> {
    using S = to_client::ObjectProperties;
    static constexpr std::string_view name = "object_properties";
    // Used by both "object_add" and "object_props", so a change here alters both messages.
    static constexpr auto fields = std::make_tuple(
        field("visual", &S::visual), field("visual_size", &S::visual_size), field("textures", &S::textures),
        field("collisionbox", &S::collisionbox), field("is_visible", &S::is_visible), field("mesh", &S::mesh),
        field("nametag", &S::nametag));
};

template <>
struct Record<to_client::ObjectMove> {
    using S = to_client::ObjectMove;
    static constexpr std::string_view name = "object_move";
    // The encoder of "object_moves" is written by hand around append_object_move, so a field added
    // or renamed here has to be checked against it too.
    static constexpr auto fields = std::make_tuple(field("id", &S::id), field("pos", &S::pos),
                                                   field("vel", &S::vel), field("yaw", &S::yaw));
};

template <>
struct Record<to_client::HudDef> {
    using S = to_client::HudDef;
    static constexpr std::string_view name = "hud_def";
    // `size` is the only field that may be null or absent; a reader then takes it as none.
    static constexpr auto fields = std::make_tuple(
        field("type", &S::type), field("name", &S::name), field("position", &S::position),
        field("scale", &S::scale), field("alignment", &S::alignment), field("offset", &S::offset),
        field("size", &S::size, P::nullable), field("text", &S::text), field("number", &S::number),
        field("item", &S::item), field("direction", &S::direction), field("world_pos", &S::world_pos));
};

template <>
struct Record<to_client::HudFlagSet> {
    using S = to_client::HudFlagSet;
    static constexpr std::string_view name = "hud_flag_set";
    // All five are required, so "hud_flags" carries the full state and not just the flags that
    // changed.
    static constexpr auto fields = std::make_tuple(field("hotbar", &S::hotbar), field("healthbar", &S::healthbar),
                                                   field("crosshair", &S::crosshair),
                                                   field("wielditem", &S::wielditem),
                                                   field("breathbar", &S::breathbar));
};

// --- client to server ---

inline constexpr const char* kLoginNeeds = "login needs name and password";
// An absent version reads as 0, which differs from kVersion (1), so a client that names none can
// be told from a current one.
PROTOCOL_MESSAGE(to_server::Login, field("name", &S::name, P::required, kLoginNeeds),
                 field("password", &S::password, P::required, kLoginNeeds), field("version", &S::version, P::optional));
// The reason for pos also covers a position out of range: x = 40000 is beyond kPositionLimit and
// so is not a Position.
PROTOCOL_MESSAGE(to_server::Move, field("pos", &S::pos, P::required, "move needs pos"),
                 field("pitch", &S::pitch, P::optional), field("yaw", &S::yaw, P::optional),
                 field("controls", &S::controls, P::lenient));
// An absent index is accepted and reads as -1, which is no slot, so whoever handles the message
// has to expect it.
PROTOCOL_MESSAGE(to_server::Wield, field("index", &S::index, P::optional));
PROTOCOL_MESSAGE(to_server::DigStart, field("pos", &S::pos, P::required, "dig_start needs pos"));
PROTOCOL_MESSAGE(to_server::Dig, field("pos", &S::pos, P::required, "dig needs pos"));
// Two different reasons, so the client can tell which of the positions was wrong.
PROTOCOL_MESSAGE(to_server::Place, field("under", &S::under, P::required, "place needs a position"),
                 field("above", &S::above, P::required, "place needs above"));
PROTOCOL_MESSAGE(to_server::PunchNode, field("pos", &S::pos, P::required, "punch_node needs a position"));
PROTOCOL_MESSAGE(to_server::PunchObject, field("id", &S::id, P::optional));
// An absent `pointed` reads as type "nothing". One that is an object is still held to its record's
// rule.
PROTOCOL_MESSAGE(to_server::Use, field("pointed", &S::pointed, P::lenient));
// The count is a std::optional, so that absent (the whole stack) stays distinct from a count of 0.
PROTOCOL_MESSAGE(to_server::Drop, field("count", &S::count, P::optional));
inline constexpr const char* kInvMoveNeeds = "inv_move needs from and to";
// One reason serves a location that is absent, not an object, or fails InvLocation's rule. An
// absent count reads as 0.
PROTOCOL_MESSAGE(to_server::InvMove, field("from", &S::from, P::required, kInvMoveNeeds),
                 field("to", &S::to, P::required, kInvMoveNeeds), field("count", &S::count, P::optional));
PROTOCOL_MESSAGE(to_server::Craft, field("count", &S::count, P::optional));
PROTOCOL_MESSAGE(to_server::Chat, field("text", &S::text, P::required, "chat needs text"));
inline constexpr const char* kFieldsNeeds = "fields needs form and fields";
// The only use of element_fault: {"a":5} as `fields` gives "field values are text", while no
// `fields` at all gives kFieldsNeeds. An absent pos is accepted; a wrong one has its own reason.
PROTOCOL_MESSAGE(to_server::Fields, field("form", &S::form, P::required, kFieldsNeeds),
                 field("fields", &S::fields, P::required, kFieldsNeeds, "field values are text"),
                 field("pos", &S::pos, P::optional, "fields pos is not a position"));
// The empty tuple still makes this type Described, and a walk over it does nothing, so the message
// is its "t" alone.
template <>
struct Record<to_server::Respawn> {
    static constexpr auto fields = std::make_tuple();
};

// --- server to client ---

PROTOCOL_MESSAGE(to_client::LoginOk, field("name", &S::name), field("id", &S::id), field("pos", &S::pos),
                 field("version", &S::version));
// The messages to the client name no reasons of their own, so a wrong field in one falls back to
// kMalformed.
PROTOCOL_MESSAGE(to_client::LoginFailed, field("reason", &S::reason));
PROTOCOL_MESSAGE(to_client::Disconnect, field("reason", &S::reason));
PROTOCOL_MESSAGE(to_client::Error, field("reason", &S::reason), field("about", &S::about));
PROTOCOL_MESSAGE(to_client::ItemDefs, field("items", &S::items));
// The indexes inside `data` refer to `names` of this same message, so the two have to be built
// together.
PROTOCOL_MESSAGE(to_client::Block, field("pos", &S::pos), field("names", &S::names), field("data", &S::data));
PROTOCOL_MESSAGE(to_client::Node, field("pos", &S::pos), field("name", &S::name), field("param1", &S::param1),
                 field("param2", &S::param2));
// Encoded by hand in two parts (codec.h), so keep encode_object_add in step with this list.
PROTOCOL_MESSAGE(to_client::ObjectAdd, field("id", &S::id), field("kind", &S::kind), field("name", &S::name),
                 field("pos", &S::pos), field("yaw", &S::yaw), field("properties", &S::properties));
PROTOCOL_MESSAGE(to_client::ObjectMoves, field("moves", &S::moves));
PROTOCOL_MESSAGE(to_client::ObjectRemove, field("id", &S::id));
// For the player's own inventory loc is none and the key is left out.
PROTOCOL_MESSAGE(to_client::Inventory, field("lists", &S::lists), field("loc", &S::loc, P::optional));
PROTOCOL_MESSAGE(to_client::DetachedInventory, field("name", &S::name), field("lists", &S::lists));
PROTOCOL_MESSAGE(to_client::InventoryForm, field("text", &S::text));
PROTOCOL_MESSAGE(to_client::Hp, field("hp", &S::hp));
PROTOCOL_MESSAGE(to_client::Breath, field("breath", &S::breath));
PROTOCOL_MESSAGE(to_client::HudAdd, field("id", &S::id), field("def", &S::def));
// `value` may be null but the key must be there. `stat` is plain text to the schema, so a HudDef
// field renamed above is not checked against it.
PROTOCOL_MESSAGE(to_client::HudChange, field("id", &S::id), field("stat", &S::stat), field("value", &S::value));
PROTOCOL_MESSAGE(to_client::HudRemove, field("id", &S::id));
PROTOCOL_MESSAGE(to_client::HudFlags, field("flags", &S::flags));
PROTOCOL_MESSAGE(to_client::HudHotbar, field("image", &S::image), field("selected_image", &S::selected_image));
PROTOCOL_MESSAGE(to_client::Form, field("name", &S::name), field("text", &S::text));
PROTOCOL_MESSAGE(to_client::Chat, field("text", &S::text));
PROTOCOL_MESSAGE(to_client::Sound, field("handle", &S::handle), field("name", &S::name), field("gain", &S::gain),
                 field("pos", &S::pos, P::optional), field("loop", &S::loop));
PROTOCOL_MESSAGE(to_client::SoundStop, field("handle", &S::handle));
PROTOCOL_MESSAGE(to_client::SoundFade, field("handle", &S::handle), field("step", &S::step), field("gain", &S::gain));
PROTOCOL_MESSAGE(to_client::SoundMove, field("handle", &S::handle), field("pos", &S::pos));
PROTOCOL_MESSAGE(to_client::Time, field("time_of_day", &S::time_of_day));
PROTOCOL_MESSAGE(to_client::PlayerPosition, field("pos", &S::pos));
// Carries the whole record, never a part, since ObjectProperties has no optional field.
PROTOCOL_MESSAGE(to_client::ObjectProps, field("id", &S::id), field("properties", &S::properties));
// `parent` is required although it is a std::optional: leaving the key out makes the message
// malformed and does not mean detached.
PROTOCOL_MESSAGE(to_client::ObjectAttach, field("id", &S::id), field("parent", &S::parent), field("bone", &S::bone),
                 field("position", &S::position), field("rotation", &S::rotation));

#undef PROTOCOL_MESSAGE

// A record type with a list of fields (as opposed to a leaf type).
template <class T>
concept Described = requires { Record<T>::fields; };

}  // namespace protocol::describe
