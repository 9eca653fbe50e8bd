#include "engine/net/net_hud.h"

#include <nlohmann/json.hpp>

namespace engine {

using json = nlohmann::json;
using tolvane::HudElement;
using tolvane::HudVec2;

namespace {

json vec2(HudVec2 v) { return json::array({v.x, v.y}); }

json element_json(const HudElement& e) {
    json j{{"type", e.type},         {"name", e.name},         {"position", vec2(e.position)},
           {"scale", vec2(e.scale)}, {"alignment", vec2(e.alignment)}, {"offset", vec2(e.offset)},
           {"text", e.text},         {"number", e.number},     {"item", e.item},
           {"direction", e.direction},
           {"world_pos", json::array({e.world_pos.x, e.world_pos.y, e.world_pos.z})}};
    j["size"] = e.size ? vec2(*e.size) : json(nullptr);
    return j;
}

// One "hud_change" per field that differs.
void changes(int id, const HudElement& was, const HudElement& now, std::vector<std::string>& out) {
    auto change = [&](const char* stat, json value) {
        out.push_back(json{{"t", "hud_change"}, {"id", id}, {"stat", stat}, {"value", std::move(value)}}.dump());
    };
    if (was.name != now.name) change("name", now.name);
    if (was.position != now.position) change("position", vec2(now.position));
    if (was.scale != now.scale) change("scale", vec2(now.scale));
    if (was.alignment != now.alignment) change("alignment", vec2(now.alignment));
    if (was.offset != now.offset) change("offset", vec2(now.offset));
    if (was.size != now.size) change("size", now.size ? vec2(*now.size) : json(nullptr));
    if (was.text != now.text) change("text", now.text);
    if (was.number != now.number) change("number", now.number);
    if (was.item != now.item) change("item", now.item);
    if (was.direction != now.direction) change("direction", now.direction);
    if (was.world_pos != now.world_pos)
        change("world_pos", json::array({now.world_pos.x, now.world_pos.y, now.world_pos.z}));
}

}  // namespace

void mirror_hud(const tolvane::PlayerHud& hud, HudMirror& m, std::vector<std::string>& out) {
    if (hud.revision == m.revision) return;
    const bool fresh = m.revision == ~0ull;
    m.revision = hud.revision;

    for (auto it = m.elements.begin(); it != m.elements.end();) {
        if (hud.elements.count(it->first)) {
            ++it;
            continue;
        }
        out.push_back(json{{"t", "hud_remove"}, {"id", it->first}}.dump());
        it = m.elements.erase(it);
    }
    for (const auto& [id, e] : hud.elements) {
        auto [it, added] = m.elements.try_emplace(id, e);
        if (added) {
            out.push_back(json{{"t", "hud_add"}, {"id", id}, {"def", element_json(e)}}.dump());
        } else if (!(it->second == e)) {
            changes(id, it->second, e, out);
            it->second = e;
        }
    }
    if (fresh || m.flags != hud.flags) {
        m.flags = hud.flags;
        out.push_back(json{{"t", "hud_flags"},
                           {"flags",
                            {{"hotbar", hud.flags.hotbar},
                             {"healthbar", hud.flags.healthbar},
                             {"crosshair", hud.flags.crosshair},
                             {"wielditem", hud.flags.wielditem},
                             {"breathbar", hud.flags.breathbar}}}}
                          .dump());
    }
    if ((fresh && (!hud.hotbar_image.empty() || !hud.hotbar_selected_image.empty())) ||
        m.hotbar_image != hud.hotbar_image || m.hotbar_selected_image != hud.hotbar_selected_image) {
        m.hotbar_image = hud.hotbar_image;
        m.hotbar_selected_image = hud.hotbar_selected_image;
        out.push_back(json{{"t", "hud_hotbar"}, {"image", hud.hotbar_image}, {"selected_image", hud.hotbar_selected_image}}
                          .dump());
    }
}

}  // namespace engine
