/*
 * Turns differences between a player's HUD and the client's mirror of it into encoded messages.
 * The mirror is compared by revision first, then removals, additions and field changes are queued,
 * followed by flags and hotbar images. Each part of the mirror is overwritten as its message is
 * queued, so the messages appended to the output must reach the client in order or the two drift
 * apart.
 */
#include "engine/net/net_hud.h"

#include "protocol/codec.h"

namespace engine::net {

namespace to_client = protocol::to_client;
using protocol::HudValue;
using tolvane::HudElement;
using tolvane::HudVec2;

namespace {

protocol::Vec2 vec2(HudVec2 v) { return {v.x, v.y}; }
protocol::Vec3 vec3(tolvane::Pos p) { return {p.x, p.y, p.z}; }

to_client::HudDef def_of(const HudElement& e) {
    to_client::HudDef d;
    d.type = e.type;
    d.name = e.name;
    d.position = vec2(e.position);
    d.scale = vec2(e.scale);
    d.alignment = vec2(e.alignment);
    d.offset = vec2(e.offset);
    // The size stays unset in the message when the element has none.
    if (e.size) d.size = vec2(*e.size);
    d.text = e.text;
    d.number = e.number;
    d.item = e.item;
    d.direction = e.direction;
    d.world_pos = vec3(e.world_pos);
    return d;
}

// One "hud_change" per field that differs.
void changes(int id, const HudElement& was, const HudElement& now, std::vector<std::string>& out) {
    auto change = [&](const char* stat, HudValue value) {
        out.push_back(protocol::encode(to_client::HudChange{id, stat, std::move(value)}));
    };
    if (was.name != now.name) change("name", {now.name});
    if (was.position != now.position) change("position", {vec2(now.position)});
    if (was.scale != now.scale) change("scale", {vec2(now.scale)});
    if (was.alignment != now.alignment) change("alignment", {vec2(now.alignment)});
    if (was.offset != now.offset) change("offset", {vec2(now.offset)});
    // A size that was taken away goes out as an empty value, so the change is still sent.
    if (was.size != now.size) change("size", now.size ? HudValue{vec2(*now.size)} : HudValue{});
    if (was.text != now.text) change("text", {now.text});
    if (was.number != now.number) change("number", {now.number});
    if (was.item != now.item) change("item", {now.item});
    if (was.direction != now.direction) change("direction", {now.direction});
    if (was.world_pos != now.world_pos) change("world_pos", {vec3(now.world_pos)});
}

}  // namespace

void mirror_hud(const engine::objects::PlayerHud& hud, HudMirror& m, std::vector<std::string>& out) {
    // Only the revision is checked here: a HUD edit that leaves it unchanged is not sent.
    if (hud.revision == m.revision) return;
    // Must be read before the next line overwrites the revision that marks a new mirror.
    const bool fresh = m.revision == ~0ull;
    m.revision = hud.revision;

    for (auto it = m.elements.begin(); it != m.elements.end();) {
        if (hud.elements.count(it->first)) {
            ++it;
            continue;
        }
        out.push_back(protocol::encode(to_client::HudRemove{it->first}));
        it = m.elements.erase(it);
    }
    for (const auto& [id, e] : hud.elements) {
        // An id removed and added again between two calls is still in the mirror, so it yields
        // field changes, not a remove and an add.
        auto [it, added] = m.elements.try_emplace(id, e);
        if (added) {
            out.push_back(protocol::encode(to_client::HudAdd{id, def_of(e)}));
        } else if (!(it->second == e)) {
            changes(id, it->second, e, out);
            it->second = e;
        }
    }
    // A new mirror holds default flags the client was never sent, so comparing alone would skip a
    // HUD whose flags equal them.
    if (fresh || m.flags != hud.flags) {
        m.flags = hud.flags;
        out.push_back(protocol::encode(to_client::HudFlags{{hud.flags.hotbar, hud.flags.healthbar,
                                                            hud.flags.crosshair, hud.flags.wielditem,
                                                            hud.flags.breathbar}}));
    }
    // Both names start empty, so a new mirror gets this message only if at least one image is set.
    if ((fresh && (!hud.hotbar_image.empty() || !hud.hotbar_selected_image.empty())) ||
        m.hotbar_image != hud.hotbar_image || m.hotbar_selected_image != hud.hotbar_selected_image) {
        m.hotbar_image = hud.hotbar_image;
        m.hotbar_selected_image = hud.hotbar_selected_image;
        out.push_back(protocol::encode(to_client::HudHotbar{hud.hotbar_image, hud.hotbar_selected_image}));
    }
}

}  // namespace engine::net
