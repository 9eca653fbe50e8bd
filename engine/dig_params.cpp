#include "engine/dig_params.h"

#include <cmath>
#include <limits>

namespace engine {

namespace {

int group_of(const Groups& groups, const std::string& name) {
    auto it = groups.find(name);
    return it == groups.end() ? 0 : it->second;
}

// Wear of one dig: a tool of `uses` digs lasts that many digs of a node at its
// maxlevel, three times as many one level lower, and so on.
int wear_for(int uses, int level_margin) {
    if (uses <= 0) return 0;
    double divisor = static_cast<double>(uses);
    for (int i = 0; i < level_margin && divisor < 65535.0; ++i) divisor *= 3.0;
    return static_cast<int>(65535.0 / divisor);
}

}  // namespace

DigParams compute_dig_params(const Groups& node_groups, const ToolCapabilities& caps) {
    DigParams best;
    double best_time = std::numeric_limits<double>::infinity();

    // Nodes anyone can take apart quickly, whatever is in hand.
    const int immediate = group_of(node_groups, "dig_immediate");
    if (immediate == 2 || immediate == 3) {
        best = DigParams{true, immediate == 3 ? 0.0 : 0.5, 0};
        best_time = best.time;
    }

    const int node_level = group_of(node_groups, "level");
    for (const auto& [group, cap] : caps.groupcaps) {
        const int rating = group_of(node_groups, group);
        if (rating <= 0) continue;
        if (cap.maxlevel < node_level) continue;
        auto t = cap.times.find(rating);
        if (t == cap.times.end()) continue;
        if (!std::isfinite(t->second) || t->second < 0) continue;
        const int margin = cap.maxlevel - node_level;   // >= 0 here
        const double time = t->second / (1.0 + margin);
        const int wear = wear_for(cap.uses, margin);
        if (time < best_time || (time == best_time && best.diggable && wear < best.wear)) {
            best = DigParams{true, time, wear};
            best_time = time;
        }
    }
    return best;
}

int compute_hit_damage(const std::map<std::string, int>& armor_groups, const ToolCapabilities& caps,
                       double time_from_last_punch) {
    if (auto it = armor_groups.find("immortal"); it != armor_groups.end() && it->second != 0) return 0;
    double strength = caps.full_punch_interval > 0 ? time_from_last_punch / caps.full_punch_interval : 1.0;
    if (!(strength > 0)) strength = 0;   // also NaN
    if (strength > 1) strength = 1;
    double damage = 0;
    for (const auto& [group, points] : caps.damage_groups) {
        auto armor = armor_groups.find(group);
        if (armor == armor_groups.end()) continue;
        damage += points * strength * armor->second / 100.0;
    }
    // Capabilities without damage groups (tools of the older kind, a bolt)
    // hit through their dig groups: each group the target is armored in
    // deals one point per its quickest dig time's reciprocal, so a cap that
    // would cut fleshy in a third of a second deals 3 points.
    if (caps.damage_groups.empty()) {
        for (const auto& [group, cap] : caps.groupcaps) {
            auto armor = armor_groups.find(group);
            if (armor == armor_groups.end() || cap.times.empty()) continue;
            double fastest = 0;
            for (const auto& [level, seconds] : cap.times)
                if (seconds > 0 && (fastest == 0 || seconds < fastest)) fastest = seconds;
            if (fastest > 0) damage += strength / fastest * armor->second / 100.0;
        }
    }
    if (!(damage > 0)) return 0;
    if (damage > 1e6) return 1000000;
    return static_cast<int>(std::lround(damage));
}

ToolCapabilities tool_capabilities_of(const ItemStack& stack, const ItemDefs& defs) {
    if (!stack.empty()) {
        if (const ItemDef* def = defs.find_item(stack.name); def && def->tool_capabilities)
            return *def->tool_capabilities;
    }
    if (const ItemDef* hand = defs.find_item(""); hand && hand->tool_capabilities) return *hand->tool_capabilities;
    return ToolCapabilities{};
}

}  // namespace engine
