#pragma once
// What a client has been shown of its player's HUD, and the messages that
// bring it up to date ("hud_add", "hud_change", "hud_remove", "hud_flags",
// "hud_hotbar" of docs/protocol.md).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/objects/player_hud.h"

namespace engine::net {

struct HudMirror {
    std::uint64_t revision = ~0ull;   // of the player's HUD when last compared; none yet
    std::map<int, tolvane::HudElement> elements;
    tolvane::HudFlags flags;
    std::string hotbar_image, hotbar_selected_image;
};

// Appends the messages that turn `mirror` into `hud` and updates the mirror.
// A fresh mirror gets the whole HUD, flags included.
void mirror_hud(const engine::objects::PlayerHud& hud, HudMirror& mirror, std::vector<std::string>& out);

}  // namespace engine::net
