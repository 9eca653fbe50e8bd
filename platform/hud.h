#pragma once
// HUD elements: what a player's screen shows besides the world. The engine
// keeps them per player and sends them to that player's client only.

#include <optional>
#include <string>
#include <variant>

#include "platform/types.h"

namespace tolvane {

// A point or extent on the screen.
struct HudVec2 {
    double x = 0, y = 0;
    friend bool operator==(HudVec2 a, HudVec2 b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(HudVec2 a, HudVec2 b) { return !(a == b); }
};

// One element. The kind says which fields it uses: "statbar" draws `number`
// half icons of the texture `text`; "image" draws `text` scaled by `scale`;
// "text" writes `text` in the colour `number` (0xRRGGBB); "inventory" shows
// `number` slots of the list named `text`; "waypoint" marks `world_pos`
// with the label `name`.
struct HudElement {
    std::string type = "text";
    std::string name;                  // a label (waypoints) or a note for the package
    HudVec2 position;                  // fractions of the screen's width and height
    HudVec2 scale{1, 1};
    HudVec2 alignment;                 // -1..1 on each axis, 0 centres on the position
    HudVec2 offset;                    // pixels from the position
    std::optional<HudVec2> size;       // icon size in pixels; none: the client's default
    std::string text;
    double number = 0;
    int item = 0;                      // "inventory": the selected slot, from 1; 0 none
    int direction = 0;                 // 0 left to right, 1 right to left, 2 top down, 3 bottom up
    Pos world_pos;                     // "waypoint"

    friend bool operator==(const HudElement&, const HudElement&) = default;
};

// A new value for one field of an element: a number for "number", "item"
// and "direction", text for "name" and "text", a pair for "position",
// "scale", "alignment", "offset" and "size", a position for "world_pos".
// The kind of an element ("type") is fixed once it is added.
using HudValue = std::variant<double, std::string, HudVec2, Pos>;

// Sets one field of an element by its name; false when the name is unknown
// or the value is of the wrong kind (the element is then unchanged).
bool hud_set_field(HudElement& element, const std::string& stat, const HudValue& value);

// The parts of the screen the client draws itself.
struct HudFlags {
    bool hotbar = true;
    bool healthbar = true;
    bool crosshair = true;
    bool wielditem = true;
    bool breathbar = true;
    friend bool operator==(const HudFlags&, const HudFlags&) = default;
};

}  // namespace tolvane
