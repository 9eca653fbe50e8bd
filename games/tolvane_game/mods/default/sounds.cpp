// The node sound functions of the `default` table. Each variant fills its
// own entries first and hands the record on to node_sound_defaults, so a
// caller's entry always wins and a variant's entry is never overwritten by
// the general default.
#include <optional>

#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane::default_pkg {

namespace {

struct SoundVariant {
    std::optional<SimpleSound> footstep, dug, place, dig;
};

void fill(std::optional<SimpleSound>& slot, const std::optional<SimpleSound>& value) {
    if (!slot && value) slot = value;
}

NodeSounds general_defaults(NodeSounds s) {
    fill(s.footstep, SimpleSound{"", 1.0});
    fill(s.dug, SimpleSound{"default_dug_node", 0.25});
    fill(s.place, SimpleSound{"default_place_node_hard", 1.0});
    return s;
}

// A variant calls through the table's node_sound_defaults slot, so replacing
// the general default reaches every variant.
std::function<NodeSounds(NodeSounds)> variant(DefaultApi& api, SoundVariant v) {
    return [&api, v](NodeSounds s) {
        fill(s.footstep, v.footstep);
        fill(s.dug, v.dug);
        fill(s.place, v.place);
        fill(s.dig, v.dig);
        return api.node_sound_defaults(std::move(s));
    };
}

}  // namespace

void install_sound_functions(DefaultApi& api) {
    api.node_sound_defaults = general_defaults;
    api.node_sound_stone_defaults =
        variant(api, {SimpleSound{"default_hard_footstep", 0.5}, SimpleSound{"default_hard_footstep", 1.0},
                      std::nullopt, std::nullopt});
    api.node_sound_dirt_defaults =
        variant(api, {SimpleSound{"default_dirt_footstep", 1.0}, SimpleSound{"default_dirt_footstep", 1.5},
                      SimpleSound{"default_place_node", 1.0}, std::nullopt});
    api.node_sound_sand_defaults =
        variant(api, {SimpleSound{"default_sand_footstep", 0.2}, SimpleSound{"default_sand_footstep", 0.4},
                      SimpleSound{"default_place_node", 1.0}, std::nullopt});
    api.node_sound_wood_defaults =
        variant(api, {SimpleSound{"default_wood_footstep", 0.5}, SimpleSound{"default_wood_footstep", 1.0},
                      std::nullopt, std::nullopt});
    api.node_sound_leaves_defaults =
        variant(api, {SimpleSound{"default_grass_footstep", 0.35}, SimpleSound{"default_grass_footstep", 0.7},
                      SimpleSound{"default_place_node", 1.0}, SimpleSound{"default_dig_crumbly", 0.4}});
    api.node_sound_glass_defaults =
        variant(api, {SimpleSound{"default_glass_footstep", 0.5}, SimpleSound{"default_break_glass", 1.0},
                      std::nullopt, std::nullopt});
}

}  // namespace tolvane::default_pkg
