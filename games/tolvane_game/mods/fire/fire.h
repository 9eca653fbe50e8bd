#pragma once
// The fire package "fire": the basic and the permanent flame, the block
// modifiers that spread, burn, kill and put out fire, and the looping fire
// sounds, one per 6 x 6 x 6 area of the map. Which nodes burn, set fire or
// put it out is decided by the groups "flammable", "igniter" and
// "puts_out_fire" of every package's node definitions.
//
//     if (FireApi* fire = core.api<FireApi>()) fire->on_flame_add_at(pos);
//
// Operations are slots: a package that replaces one changes every caller.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/package.h"
#include "platform/types.h"

namespace tolvane {

// The looping sound of one area: its handle and its name.
struct FireSound {
    int handle = -1;
    std::string name;   // "fire_small" or "fire_large"
};

struct FireApi {
    static constexpr std::string_view package = "fire";

    // Edge length of a sound area, in nodes.
    int D = 6;
    // Playing sounds by area: the key is hash_node_position of the area's low
    // corner. In memory only; empty at every start.
    std::map<std::uint64_t, FireSound> sounds;

    // The low and high corners of the sound area holding `pos`.
    std::function<std::pair<Pos, Pos>(Pos pos)> get_area_p0p1;
    // Brings the area's sound up to date with the basic flames in it.
    std::function<void(Pos pos)> update_sounds_around;
    std::function<void(Pos pos)> on_flame_add_at;      // a basic flame appeared at pos
    std::function<void(Pos pos)> on_flame_remove_at;   // a basic flame went at pos
    // An "air" node within one node of `pos` (the platform's search order), or nothing.
    std::function<std::optional<Pos>(Pos pos)> find_pos_for_flame_around;
    // A node of group "puts_out_fire" within one node of `pos`, or nothing.
    std::function<std::optional<Pos>(Pos pos)> flame_should_extinguish;
};

PackageInfo fire_package();

}  // namespace tolvane
