#pragma once
// A player's HUD as the engine keeps it: the elements by id, the flags and
// the hotbar images. The revision counts changes, so whoever mirrors it to a
// client compares one number per step while nothing changes.

#include <cstdint>
#include <map>
#include <string>

#include "platform/hud.h"
#include "engine/objects/platform_names.h"

namespace engine::objects {

struct PlayerHud {
    std::map<int, HudElement> elements;   // ordered: a client adds them in the order they were made
    int next_id = 0;                      // ids are not reused, so a late mirror cannot confuse two
    HudFlags flags;
    std::string hotbar_image;
    std::string hotbar_selected_image;
    std::uint64_t revision = 0;
};

}  // namespace engine::objects
