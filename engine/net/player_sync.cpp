/*
 * Keeps a client's picture of its own player current by comparing the engine's values with the
 * client's mirror and sending what differs. In a step, begin_step() and then prepare() for each
 * client gather on the game thread what the engine must be asked for; send() then works from that
 * on its lane, and end_step() trims the sound cache. send_state(Client&) and send_sounds() do the
 * same work in one go, outside the lanes. Forms shown to the client decide which other inventories
 * are followed.
 */
#include "engine/net/player_sync.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "engine/engine.h"
#include "engine/engine_content.h"
#include "engine/inventory_actions.h"
#include "engine/net/client.h"
#include "engine/net/inventory_sync.h"
#include "engine/net/net_hud.h"
#include "engine/objects/server_object.h"
#include "protocol/codec.h"

namespace engine::net {

namespace to_client = protocol::to_client;

namespace {

// An "inventory" message from a copy of the lists taken now; the network
// thread writes it.
class InventorySnapshot final : public SharedText {
public:
    // The lists are copied here because the inventory may change before the text is asked for.
    explicit InventorySnapshot(const tolvane::Inventory& inv, std::optional<std::string> loc = std::nullopt)
        : lists_(inv.lists()), loc_(std::move(loc)) {}
    const std::string& text() const override {
        // text() is const and may be asked for from several threads, so the first call encodes and
        // the others wait for it. The copied lists are dropped afterwards, so nothing may read
        // them outside this block.
        std::call_once(once_, [this] {
            to_client::Inventory message;
            message.loc = loc_;
            for (const auto& [name, list] : lists_) {
                auto& slots = message.lists[name];
                slots.reserve(list.slots.size());
                // An empty slot is sent as an empty string, not left out, so that the later stacks
                // keep their positions.
                for (const auto& s : list.slots) slots.push_back(s.empty() ? std::string() : s.to_string());
            }
            text_ = protocol::encode(message);
            lists_.clear();
        });
        return text_;
    }

private:
    mutable std::map<std::string, tolvane::InventoryList> lists_;
    std::optional<std::string> loc_;
    mutable std::once_flag once_;
    mutable std::string text_;
};

to_client::NodeBox node_box_message(const tolvane::NodeBox& b) {
    return {b.type, b.fixed, b.wall_top, b.wall_bottom, b.wall_side};
}

to_client::ToolCapabilities tool_capabilities_message(const tolvane::ToolCapabilities& caps) {
    to_client::ToolCapabilities out;
    out.full_punch_interval = caps.full_punch_interval;
    out.max_drop_level = caps.max_drop_level;
    out.damage_groups = caps.damage_groups;
    for (const auto& [group, cap] : caps.groupcaps) {
        to_client::DigGroup& g = out.groupcaps[group];
        g.uses = cap.uses;
        g.maxlevel = cap.maxlevel;
        // The rating becomes a text key: a time for rating 3 is stored under "3".
        for (const auto& [rating, seconds] : cap.times) g.times[std::to_string(rating)] = seconds;
    }
    return out;
}

}  // namespace

PlayerSync::PlayerSync(Engine& engine) : engine_(engine) {}

std::shared_ptr<const SharedText> PlayerSync::time_message() const {
    return ready_text(protocol::encode(to_client::Time{engine_.get_timeofday()}));
}

void PlayerSync::send_initial_state(Client& c) {
    // Definitions never change once the server runs: built once, sent to all.
    if (itemdefs_message_.empty()) itemdefs_message_ = build_itemdefs_message();
    c.send(itemdefs_message_);
    c.send(protocol::encode(to_client::Time{engine_.get_timeofday()}));
    send_state(c);
}

std::string PlayerSync::build_itemdefs_message() const {
    to_client::ItemDefs message;
    for (const tolvane::ItemDef* def : engine_.items().all_items()) {
        if (!def) continue;
        to_client::ItemDef d;
        d.name = def->name;
        d.type = tolvane::item_type_name(def->type);
        d.description = def->description;
        d.inventory_image = def->inventory_image;
        // The protocol carries the tiles' image names only.
        for (const tolvane::Tile& tile : def->tiles) d.tiles.push_back(tile.name);
        d.drawtype = tolvane::drawtype_name(def->drawtype);
        d.walkable = def->walkable;
        d.pointable = def->pointable;
        d.stack_max = def->stack_max_value();
        d.groups = def->groups;
        // What the client needs to draw the node and to time a dig as the server does.
        d.paramtype = tolvane::paramtype_name(def->paramtype);
        d.paramtype2 = tolvane::paramtype2_name(def->paramtype2_value());
        d.climbable = def->climbable;
        if (def->node_box) d.node_box = node_box_message(*def->node_box);
        if (def->selection_box) d.selection_box = node_box_message(*def->selection_box);
        if (def->tool_capabilities) d.tool_capabilities = tool_capabilities_message(*def->tool_capabilities);
        message.items.push_back(std::move(d));
    }
    return protocol::encode(message);
}

// Replaces the list of followed inventories with the locations the form's text names. Nothing is
// sent here; the next state update looks them up and sends them.
void PlayerSync::form_shown(Client& c, const std::string& formname, const std::string& form) {
    // A node's own form may name its inventory "context" or "current_name".
    std::optional<tolvane::Pos> context;
    // Other form names leave `context` empty, so only a node's form gives a position to resolve
    // such names against.
    if (formname.rfind("nodemeta:", 0) == 0)
        if (auto at = InventoryLocation::parse(formname); at && at->type == InventoryLocation::Type::nodemeta)
            context = at->pos;
    c.mirror.shown.clear();
    // Every list[LOCATION;LIST;...] element.
    for (std::size_t at = form.find("list["); at != std::string::npos; at = form.find("list[", at + 5)) {
        // The 5 is the length of "list[". In "list[context;main;0,0;8,4;]" start is 5 and end is
        // 12, which cuts out "context".
        const std::size_t start = at + 5, end = form.find(';', start);
        // With no semicolon from here to the end of the text, no later element can have one
        // either.
        if (end == std::string::npos) break;
        auto loc = InventoryLocation::parse(form.substr(start, end - start), context);
        // The player's own inventory is followed apart from this, by the mirror's
        // inventory_revision.
        if (!loc || loc->type == InventoryLocation::Type::current_player) continue;
        const std::string text = loc->to_string();
        // A form may show several lists of one inventory; its location is kept once, so that each
        // change is sent once.
        bool known = false;
        for (const ShownInventory& s : c.mirror.shown) known = known || s.loc == text;
        if (!known) c.mirror.shown.push_back({text});
    }
}

void PlayerSync::form_closed(Client& c) { c.mirror.shown.clear(); }

// Fills `out` in step with mirror.shown: entry i belongs to shown[i]. The pointers are the
// engine's own, so they are looked up anew for each update and not kept.
void PlayerSync::find_shown(Client& c, std::vector<tolvane::Inventory*>& out) const {
    out.clear();
    for (const ShownInventory& s : c.mirror.shown) {
        auto loc = InventoryLocation::parse(s.loc);
        tolvane::Inventory* inv = nullptr;
        if (loc && loc->type == InventoryLocation::Type::nodemeta) {
            // Read, never made: a node without metadata shows nothing.
            if (auto* meta = engine_.map().meta(NodePos::from(loc->pos), false)) inv = &meta->inventory();
        } else if (loc && loc->type == InventoryLocation::Type::detached) {
            inv = engine_.get_detached_inventory(loc->name);
        }
        // Null is pushed too, since leaving it out would shift the later entries onto the wrong
        // locations.
        out.push_back(inv);
    }
}

// For use on the game thread while no lane is sending: it borrows shown_scratch_ and the first
// lane's HUD scratch.
void PlayerSync::send_state(Client& c) {
    if (!c.player || !c.player->is_valid()) return;
    find_shown(c, shown_scratch_);
    if (hud_scratch_.empty()) hud_scratch_.resize(1);
    send_state(c, shown_scratch_, hud_scratch_[0]);
}

// The mirror takes each new value as it is sent, so a second call with nothing changed in between
// sends none of the inventories, hit points or breath again. `shown` must have been found from the
// present mirror.shown, as the two are paired by index.
void PlayerSync::send_state(Client& c, const std::vector<tolvane::Inventory*>& shown,
                            std::vector<std::string>& hud_scratch) {
    if (!c.player || !c.player->is_valid()) return;
    PlayerMirror& m = c.mirror;
    if (auto* inv = c.player->get_inventory(); inv && inv->revision() != m.inventory_revision) {
        m.inventory_revision = inv->revision();
        c.send(std::shared_ptr<const SharedText>(std::make_shared<InventorySnapshot>(*inv)));
    }
    send_inventory_form(c);
    send_detached_inventories(engine_.content(), c);
    for (std::size_t i = 0; i < m.shown.size() && i < shown.size(); ++i) {
        ShownInventory& s = m.shown[i];
        tolvane::Inventory* inv = shown[i];
        // An inventory that is not there now sends nothing and leaves the revision as it was, so
        // it is compared again once it can be found.
        if (!inv || inv->revision() == s.revision) continue;
        s.revision = inv->revision();
        c.send(std::shared_ptr<const SharedText>(std::make_shared<InventorySnapshot>(*inv, s.loc)));
    }
    if (c.player->get_hp() != m.hp_sent) {
        m.hp_sent = c.player->get_hp();
        c.send(protocol::encode(to_client::Hp{m.hp_sent}));
    }
    if (c.player->get_breath() != m.breath_sent) {
        m.breath_sent = c.player->get_breath();
        c.send(protocol::encode(to_client::Breath{m.breath_sent}));
    }
    if (auto* sp = dynamic_cast<const engine::objects::ServerObject*>(c.player.get())) {
        // mirror_hud() gets an emptied vector, or the messages of the client served before on this
        // lane would go to this one too.
        hud_scratch.clear();
        mirror_hud(sp->hud(), m.hud, hud_scratch);
        for (auto& text : hud_scratch) c.send(std::move(text));
    }
}

void PlayerSync::begin_step(unsigned lanes) {
    // Grown here and never shrunk, because the lanes index it during the sends and a resize then
    // would move the vectors under them.
    if (hud_scratch_.size() < lanes) hud_scratch_.resize(lanes);
    // Each changed detached inventory's text is shared by every client it
    // goes to: written here, so that the lanes only read it.
    encode_detached_inventories(engine_.content());
}

void PlayerSync::prepare(Client& c, std::uint32_t step) {
    PlayerMirror& m = c.mirror;
    // Sounds left from a step in which this client was not sent to are dropped, not played late.
    m.sounds.clear();
    find_shown(c, m.shown_now);
    // Taken from the engine and written here; send() sends them.
    take_sounds(c, step, m.sounds);
}

// Needs prepare() for this client in the same step, and a begin_step() with more lanes than
// `lane`. The scratch is the lane's own; everything else changed here belongs to the client.
void PlayerSync::send(Client& c, unsigned lane) {
    PlayerMirror& m = c.mirror;
    send_state(c, m.shown_now, hud_scratch_[lane]);
    for (auto& sound : m.sounds) c.send(std::move(sound));
    m.sounds.clear();
}

void PlayerSync::send_sounds(Client& c, std::uint32_t step) {
    std::vector<std::shared_ptr<const SharedText>> messages;
    take_sounds(c, step, messages);
    for (auto& m : messages) c.send(std::move(m));
}

// Uses the cache in sounds_, which has no lock, so it must stay on the game thread. If two players
// hear handle 7 with the same values in one step, the second is given the first one's message.
void PlayerSync::take_sounds(Client& c, std::uint32_t step, std::vector<std::shared_ptr<const SharedText>>& out) {
    for (const SoundEvent& e : engine_.content().take_sounds(c.name)) {
        const bool stop = e.kind == SoundEvent::Kind::stop;
        const int kind = static_cast<int>(e.kind);
        SentSound& sent = sounds_[e.handle];
        // Every value that goes into a text is compared, as one handle can reach players with
        // different gains or have several events in a step. A difference encodes anew and replaces
        // the entry.
        if (!sent.message || sent.step != step || sent.kind != kind || sent.name != e.name || sent.gain != e.gain ||
            sent.loop != e.loop || sent.pos != e.pos || sent.step_gain != e.step) {
            std::string text;
            switch (e.kind) {
            case SoundEvent::Kind::stop: text = protocol::encode(to_client::SoundStop{e.handle}); break;
            case SoundEvent::Kind::fade:
                text = protocol::encode(to_client::SoundFade{e.handle, e.step, e.gain});
                break;
            case SoundEvent::Kind::move: {
                // A move event without a position is sent with a default one, as the message has
                // no way to leave it out.
                const tolvane::Pos p = e.pos.value_or(tolvane::Pos{});
                text = protocol::encode(to_client::SoundMove{e.handle, protocol::Vec3{p.x, p.y, p.z}});
                break;
            }
            case SoundEvent::Kind::play: {
                to_client::Sound sound{e.handle, e.name, e.gain, std::nullopt, e.loop};
                if (e.pos) sound.pos = protocol::Vec3{e.pos->x, e.pos->y, e.pos->z};
                text = protocol::encode(sound);
                break;
            }
            }
            sent = SentSound{step, e.name, e.gain, e.loop, e.pos, stop, kind, e.step, ready_text(std::move(text))};
        }
        out.push_back(sent.message);
    }
}

void PlayerSync::end_step() {
    // Entries outlive their step but are not reused in a later one, so the whole table can go once
    // it passes 256. Messages already handed to clients stay alive through their shared pointers.
    if (sounds_.size() > 256) sounds_.clear();
}

}  // namespace engine::net
