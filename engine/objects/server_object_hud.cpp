// A player's HUD operations. Only players have a HUD; a removed player's
// HUD no longer changes.
#include "engine/objects/server_object.h"

namespace engine::objects {

namespace {

// Kinds a client knows how to draw.
bool known_kind(const std::string& type) {
    return type == "statbar" || type == "image" || type == "text" || type == "inventory" || type == "waypoint";
}

}  // namespace

// Ids come from a counter that moves forward with each accepted element and is not wound back by
// hud_remove, so a removed element's id is not handed out again here. A refused kind uses up no
// id.
std::optional<int> ServerObject::hud_add(const HudElement& def) {
    if (!player_ || removed_ || !known_kind(def.type)) return std::nullopt;
    const int id = hud_.next_id++;
    hud_.elements.emplace(id, def);
    ++hud_.revision;
    return id;
}

bool ServerObject::hud_change(int id, const std::string& stat, const HudValue& value) {
    if (!player_ || removed_) return false;
    auto it = hud_.elements.find(id);
    if (it == hud_.elements.end()) return false;
    // The edit is made on a copy, so a field that hud_set_field refuses leaves the stored element
    // as it was, and the old value is still there to compare with.
    HudElement changed = it->second;
    if (!hud_set_field(changed, stat, value)) return false;
    if (changed == it->second) return true;   // nothing new for the client
    it->second = std::move(changed);
    ++hud_.revision;
    return true;
}

bool ServerObject::hud_remove(int id) {
    // The tests run left to right, so erase is reached only for a player not yet removed; an
    // unknown id erases 0 elements and leaves the revision alone.
    if (!player_ || removed_ || hud_.elements.erase(id) == 0) return false;
    ++hud_.revision;
    return true;
}

// Has no removed check, so elements still held for a removed player can be read; the caller gets a
// copy.
std::optional<HudElement> ServerObject::hud_get(int id) const {
    auto it = hud_.elements.find(id);
    if (it == hud_.elements.end()) return std::nullopt;
    return it->second;
}

void ServerObject::hud_set_flags(const HudFlags& flags) {
    if (!player_ || removed_ || hud_.flags == flags) return;
    hud_.flags = flags;
    ++hud_.revision;
}

void ServerObject::hud_set_hotbar_image(const std::string& texture) {
    if (!player_ || removed_ || hud_.hotbar_image == texture) return;
    hud_.hotbar_image = texture;
    ++hud_.revision;
}

void ServerObject::hud_set_hotbar_selected_image(const std::string& texture) {
    if (!player_ || removed_ || hud_.hotbar_selected_image == texture) return;
    hud_.hotbar_selected_image = texture;
    ++hud_.revision;
}

}  // namespace engine::objects
