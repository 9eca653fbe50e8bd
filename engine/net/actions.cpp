#include "engine/net/actions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/engine.h"
#include "engine/form_actions.h"
#include "engine/inventory_actions.h"
#include "engine/net/client.h"
#include "engine/net/player_sync.h"
#include "engine/net/replies.h"
#include "engine/net/sessions.h"
#include "engine/objects/server_object.h"

namespace engine::net {

namespace ts = protocol::to_server;
using tolvane::ItemStack;
using tolvane::PointedThing;
using tolvane::Pos;

namespace {

// What a handler works with: the client whose message it is and the parts
// of the server it may use.
struct Context {
    Engine& engine;
    const NetGameConfig& config;
    Sessions& sessions;
    Replies& replies;
    PlayerSync& sync;
    const MovementCheck& movement;
    Client& c;

    void refuse(std::string_view about, std::string_view reason) { replies.refuse(c, about, reason); }
    // The middle of a node's cell is its position; the player's eyes stand 1.5 above its feet.
    bool within_reach(Pos p) const { return (c.player->get_pos() + Pos{0, 1.5, 0} - p).length() <= config.reach; }
    engine::objects::ServerObject* player() const { return dynamic_cast<engine::objects::ServerObject*>(c.player.get()); }
};

Pos pos_of(const protocol::Position& p) { return {p.x, p.y, p.z}; }
Pos node_pos_of(const protocol::Position& p) { return pos_of(p).rounded(); }
protocol::Vec3 vec3(Pos p) { return {p.x, p.y, p.z}; }

// --- movement ---

// A move counts when the movement check allows it (engine/net/movement.h).
bool move_allowed(Context& ctx, Pos p) {
    Client& c = ctx.c;
    const bool ok = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                    ctx.movement.allow(c.claims.movement, c.name, c.player->get_pos(), p, ctx.engine.game_time());
    if (!ok) {
        ctx.refuse(ts::Move::t, "Movement refused");
        // A client that keeps trying is sent the same position back: written once.
        const Pos back = c.player->get_pos();
        if (!c.claims.refused_position || !(back == c.claims.refused_at)) {
            c.claims.refused_at = back;
            c.claims.refused_position = ready_text(protocol::encode(protocol::to_client::PlayerPosition{vec3(back)}));
        }
        c.send(c.claims.refused_position);
    }
    return ok;
}

void on_move(Context& ctx, const ts::Move& m) {
    const Pos p = pos_of(m.pos);
    if (!move_allowed(ctx, p)) return;
    ctx.c.player->set_pos(p);
    if (auto* sp = ctx.player()) {
        if (std::isfinite(m.pitch) && std::isfinite(m.yaw)) sp->set_look(m.pitch, m.yaw);
        const ts::Controls& k = m.controls;
        sp->set_player_control({k.up, k.down, k.left, k.right, k.jump, k.aux1, k.sneak, k.dig, k.place});
    }
}

// --- sessions ---

void on_login(Context& ctx, const ts::Login& m) { ctx.sessions.login(ctx.c, m); }

void on_respawn(Context& ctx, const ts::Respawn&) {
    Client& c = ctx.c;
    if (c.player->get_hp() > 0) return ctx.refuse(ts::Respawn::t, "Not dead");
    c.player->set_hp(engine::objects::ServerObject::kPlayerHpMax);
    if (!ctx.engine.game().player_respawn(c.player)) {
        const Pos spawn =
            tolvane::string_to_pos(ctx.engine.setting_get("static_spawnpoint").value_or("")).value_or(Pos{0, 1, 0});
        c.player->set_pos(spawn);
        c.send(protocol::encode(protocol::to_client::PlayerPosition{vec3(spawn)}));
    }
}

// --- the wielded item ---

void on_wield(Context& ctx, const ts::Wield& m) {
    if (m.index < 0 || m.index >= engine::objects::ServerObject::kMainListSize)
        return ctx.refuse(ts::Wield::t, "No such slot");
    if (auto* sp = ctx.player()) sp->set_wield_index(m.index);
}

void on_drop(Context& ctx, const ts::Drop& m) {
    const ItemStack stack = ctx.c.player->get_wielded_item();
    if (stack.empty()) return;
    const int count = m.count.value_or(static_cast<int>(stack.count));
    if (count <= 0) return ctx.refuse(ts::Drop::t, "Nothing to drop");
    ctx.engine.player_drop(ctx.c.name, count);
}

// --- digging: started, then finished no sooner than the dig time allows ---

void on_dig_start(Context& ctx, const ts::DigStart& m) {
    const Pos p = node_pos_of(m.pos);
    if (!ctx.within_reach(p)) return ctx.refuse(ts::DigStart::t, "Out of reach");
    ctx.c.claims.dig_pos = p;
    ctx.c.claims.dig_started = ctx.engine.game_time();
}

void on_dig(Context& ctx, const ts::Dig& m) {
    constexpr std::string_view about = ts::Dig::t;
    Client& c = ctx.c;
    const Pos p = node_pos_of(m.pos);
    if (!ctx.within_reach(p)) return ctx.refuse(about, "Out of reach");
    auto node = ctx.engine.get_node_or_nil(p);
    if (!node) return ctx.refuse(about, "Not loaded");
    const tolvane::ItemDef& def = ctx.engine.game().node_def(node->name);
    auto params =
        ctx.engine.get_dig_params(def.groups, ctx.engine.get_tool_capabilities(c.player->get_wielded_item()));
    if (!params.diggable) return ctx.refuse(about, "Not diggable with this tool");
    if (!c.claims.dig_pos || *c.claims.dig_pos != p) return ctx.refuse(about, "Digging was not started here");
    // Half a step of slack for the client's clock and the network.
    if (ctx.engine.game_time() - c.claims.dig_started + 0.1 < params.time * 0.9)
        return ctx.refuse(about, "Dug too fast");
    c.claims.dig_pos.reset();
    ctx.engine.player_dig(c.name, p);
}

// --- pointing at nodes and objects ---

// A node face: `above` is `under` or one of its neighbours, within reach.
bool face_allowed(Context& ctx, std::string_view about, Pos under, Pos above) {
    const char* refusal = (under - above).length() > 1.0001 ? "Not a face of that node"
                          : !ctx.within_reach(under)           ? "Out of reach"
                                                               : nullptr;
    if (refusal) ctx.refuse(about, refusal);
    return !refusal;
}

void on_place(Context& ctx, const ts::Place& m) {
    const Pos under = node_pos_of(m.under), above = node_pos_of(m.above);
    if (!face_allowed(ctx, ts::Place::t, under, above)) return;
    if (!ctx.c.player->get_player_control().sneak) {
        // A node with a stored form and no right-click action of its own
        // opens that form instead of being built against.
        if (auto node = ctx.engine.get_node_or_nil(under)) {
            const tolvane::ItemDef& def = ctx.engine.game().node_def(node->name);
            if (!def.on_rightclick && open_node_form(ctx.engine, ctx.c.name, under)) return;
        }
    }
    ctx.engine.player_place(ctx.c.name, PointedThing::node(under, above));
}

void on_punch_node(Context& ctx, const ts::PunchNode& m) {
    const Pos p = node_pos_of(m.pos);
    if (!face_allowed(ctx, ts::PunchNode::t, p, p)) return;
    ctx.engine.player_use(ctx.c.name, PointedThing::node(p, p));
}

// The object `id`, when it exists and is within reach; refused otherwise.
std::optional<PointedThing> object_in_reach(Context& ctx, std::string_view about, unsigned id) {
    auto target = ctx.engine.objects().get(id);
    const char* refusal = !target || !target->is_valid()         ? "No such object"
                          : !ctx.within_reach(target->get_pos()) ? "Out of reach"
                                                                 : nullptr;
    if (!refusal) return PointedThing::object(target);
    ctx.refuse(about, refusal);
    return std::nullopt;
}

// Uses the wielded item on what it points at. An object is punched with the
// item's tool capabilities unless the item has its own on_use.
void use_on(Context& ctx, const PointedThing& pt) {
    const tolvane::ObjectRef& player = ctx.c.player;
    if (pt.type == PointedThing::Type::object) {
        const ItemStack wielded = player->get_wielded_item();
        const tolvane::ItemDef* def = wielded.empty() ? nullptr : ctx.engine.item_defs().find_item(wielded.name);
        if (wielded.empty() || !def || !def->on_use) {
            auto caps = ctx.engine.get_tool_capabilities(wielded.empty() ? ItemStack() : wielded);
            pt.ref->punch(player, 1e6, caps, pt.ref->get_pos() - player->get_pos());
            return;
        }
    }
    ctx.engine.player_use(ctx.c.name, pt);
}

void on_punch_object(Context& ctx, const ts::PunchObject& m) {
    if (auto pt = object_in_reach(ctx, ts::PunchObject::t, m.id)) use_on(ctx, *pt);
}

void on_use(Context& ctx, const ts::Use& m) {
    constexpr std::string_view about = ts::Use::t;
    PointedThing pt;
    if (m.pointed.type == "node") {
        // The schema holds that a pointed node has both.
        const Pos under = node_pos_of(*m.pointed.under), above = node_pos_of(*m.pointed.above);
        if (!ctx.within_reach(under)) return ctx.refuse(about, "Out of reach");
        pt = PointedThing::node(under, above);
    } else if (m.pointed.type == "object") {
        auto target = object_in_reach(ctx, about, m.pointed.id);
        if (!target) return;
        pt = *target;
    }
    use_on(ctx, pt);
}

// --- inventories, crafting, chat and forms ---

void on_inv_move(Context& ctx, const ts::InvMove& m) {
    if (m.count <= 0) return ctx.refuse(ts::InvMove::t, "Nothing to move");
    auto from = InventoryLocation::parse(m.from.loc);
    auto to = InventoryLocation::parse(m.to.loc);
    std::string why = "No such inventory";
    if (from && to) {
        auto r = move_items(ctx.engine, ctx.c.name, *from, m.from.list, m.from.index, *to, m.to.list, m.to.index,
                            m.count);
        why = r.ok ? std::string() : r.error.empty() ? "Move refused" : r.error;
    }
    if (!why.empty()) ctx.refuse(ts::InvMove::t, why);
    ctx.c.mirror.inventory_revision = ~0ull;   // sent again: the client's view may be off
}

void on_craft(Context& ctx, const ts::Craft& m) {
    if (m.count < 1 || m.count > 99) return ctx.refuse(ts::Craft::t, "Count must be from 1 to 99");
    auto r = craft_take(ctx.engine, ctx.c.name, m.count);
    if (!r.ok) ctx.refuse(ts::Craft::t, r.error.empty() ? "Nothing to craft" : r.error);
    ctx.c.mirror.inventory_revision = ~0ull;
}

// Cuts text to at most `max` bytes without splitting a UTF-8 character, so
// the line stays valid text for everyone it is sent to.
void truncate_utf8(std::string& text, std::size_t max) {
    if (text.size() <= max) return;
    std::size_t end = max;
    auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    while (end > 0 && continuation(end)) --end;   // `end` now starts a character, or is 0
    text.resize(end);
}

void on_chat(Context& ctx, const ts::Chat& m) {
    std::string line = m.text;
    truncate_utf8(line, ctx.config.max_chat_length);
    line.erase(std::remove_if(line.begin(), line.end(), [](char ch) { return ch == '\n' || ch == '\r'; }),
               line.end());
    if (line.empty()) return;
    ctx.engine.handle_chat_message(ctx.c.name, line);
}

void on_fields(Context& ctx, const ts::Fields& m) {
    std::optional<Pos> node_pos;
    if (m.pos) {
        node_pos = node_pos_of(*m.pos);
        if (!ctx.within_reach(*node_pos)) return ctx.refuse(ts::Fields::t, "Out of reach");
    }
    if (m.fields.count("quit")) ctx.sync.form_closed(ctx.c);   // the client closed the form
    auto r = submit_fields(ctx.engine, ctx.c.name, m.form, m.fields, node_pos);
    if (!r.ok) ctx.refuse(ts::Fields::t, r.error.empty() ? "Form refused" : r.error);
}

// --- the table ---

enum class Needs {
    no_session,   // a client that has not logged in (login)
    player,       // a logged-in client whose player is in the game (all others)
};

struct Action {
    std::string_view kind;
    Needs needs;
    void (*run)(Context&, const protocol::ToServer&);
};

template <class Message, void (*Handler)(Context&, const Message&)>
constexpr Action action(Needs needs) {
    return {Message::t, needs,
            [](Context& ctx, const protocol::ToServer& m) { Handler(ctx, std::get<Message>(m)); }};
}

// By the kind's place in protocol::ToServer.
constexpr std::array kActions = {
    action<ts::Login, on_login>(Needs::no_session),
    action<ts::Move, on_move>(Needs::player),
    action<ts::Wield, on_wield>(Needs::player),
    action<ts::DigStart, on_dig_start>(Needs::player),
    action<ts::Dig, on_dig>(Needs::player),
    action<ts::Place, on_place>(Needs::player),
    action<ts::PunchNode, on_punch_node>(Needs::player),
    action<ts::PunchObject, on_punch_object>(Needs::player),
    action<ts::Use, on_use>(Needs::player),
    action<ts::Drop, on_drop>(Needs::player),
    action<ts::InvMove, on_inv_move>(Needs::player),
    action<ts::Craft, on_craft>(Needs::player),
    action<ts::Chat, on_chat>(Needs::player),
    action<ts::Fields, on_fields>(Needs::player),
    action<ts::Respawn, on_respawn>(Needs::player),
};

template <std::size_t... I>
constexpr bool in_message_order(std::index_sequence<I...>) {
    return ((kActions[I].kind == std::variant_alternative_t<I, protocol::ToServer>::t) && ...);
}
static_assert(kActions.size() == std::variant_size_v<protocol::ToServer>, "a handler for every client message");
static_assert(in_message_order(std::make_index_sequence<kActions.size()>{}), "handlers in the order of ToServer");

}  // namespace

Actions::Actions(Engine& engine, const NetGameConfig& config, Sessions& sessions, Replies& replies, PlayerSync& sync)
    : engine_(engine),
      config_(config),
      sessions_(sessions),
      replies_(replies),
      sync_(sync),
      movement_(engine, config.movement) {}

void Actions::joined(Client& c) {
    movement_.reset(c.claims.movement, c.player->get_pos(), engine_.game_time());
    sync_.send_initial_state(c);
}

void Actions::handle(Client& c, const protocol::DecodedToServer& d) {
    using protocol::Fault;
    if (d.fault == Fault::not_json) return replies_.bad_message(c, "Not JSON");
    if (d.fault == Fault::not_a_message) return replies_.bad_message(c, "Not a message");
    // Who may send it is looked at before what it holds.
    const Action* a = d.kind_index ? &kActions[*d.kind_index] : nullptr;
    if (a && a->needs == Needs::no_session) {
        if (c.logged_in || c.login_pending) return replies_.refuse(c, d.kind, "Already logged in");
    } else {
        if (!c.logged_in) return replies_.bad_message(c, "Log in first");
        if (!c.player || !c.player->is_valid()) return replies_.refuse(c, d.kind, "No player");
        if (!a) return replies_.bad_message(c, "Unknown message " + d.kind);
    }
    if (d.fault != Fault::none) return replies_.bad_message(c, d.reason);
    Context ctx{engine_, config_, sessions_, replies_, sync_, movement_, c};
    a->run(ctx, d.message);
}

}  // namespace engine::net
