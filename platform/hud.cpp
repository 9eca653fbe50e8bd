/*
 * Writes one HUD field chosen by name: the alternative held by the variant picks the branch, and
 * the name is compared only with fields of that kind. Every refusal returns before its assignment,
 * which is what keeps a refused element intact.
 */
#include "platform/hud.h"

#include <cmath>

namespace tolvane {

bool hud_set_field(HudElement& e, const std::string& stat, const HudValue& value) {
    if (const double* n = std::get_if<double>(&value)) {
        // NaN and infinity are refused before the name is looked at; item and direction then drop
        // their fraction, so 2.9 is stored as 2.
        if (!std::isfinite(*n)) return false;
        if (stat == "number") e.number = *n;
        else if (stat == "item") e.item = static_cast<int>(*n);
        else if (stat == "direction") e.direction = static_cast<int>(*n);
        else return false;
        return true;
    }
    if (const std::string* s = std::get_if<std::string>(&value)) {
        if (stat == "name") e.name = *s;
        else if (stat == "text") e.text = *s;
        else return false;
        return true;
    }
    if (const HudVec2* v = std::get_if<HudVec2>(&value)) {
        if (!std::isfinite(v->x) || !std::isfinite(v->y)) return false;
        if (stat == "position") e.position = *v;
        else if (stat == "scale") e.scale = *v;
        else if (stat == "alignment") e.alignment = *v;
        else if (stat == "offset") e.offset = *v;
        else if (stat == "size") e.size = *v;
        else return false;
        return true;
    }
    const Pos& p = std::get<Pos>(value);
    if (stat != "world_pos" || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    e.world_pos = p;
    return true;
}

}  // namespace tolvane
