// The sound functions of the `default` table.
#include <gtest/gtest.h>

#include "tests/mods_default/default_world.h"

namespace tolvane {
namespace {

// Calls the sound functions of the default table and compares the sound entries they fill in. One
// table lists what each variant must return for an empty argument, and the same rows then serve to
// check that a caller's own entry survives. Another test swaps the general function to show that
// the variants reach it through the table at call time, and the last reads the finished sounds
// from registered nodes.
struct SoundExpect {
    const char* function;
    SimpleSound footstep, dug, place;
    std::optional<SimpleSound> dig;
};

// An unset entry never matches. Gains are compared exactly, so the expected values must be the
// same numbers, not close ones.
bool same(const std::optional<SimpleSound>& a, const SimpleSound& b) {
    return a && a->name == b.name && a->gain == b.gain;
}

TEST(SoundFunctionTest, EachVariantFillsItsEntriesAndTheGeneralRest) {
    DefaultWorld world;
    DefaultApi& api = world.api();
    // Holds pointers to the members of api, not copies, so the world must outlive the map.
    const std::map<std::string, std::function<NodeSounds(NodeSounds)>*> fns = {
        {"defaults", &api.node_sound_defaults},   {"stone", &api.node_sound_stone_defaults},
        {"dirt", &api.node_sound_dirt_defaults},  {"sand", &api.node_sound_sand_defaults},
        {"wood", &api.node_sound_wood_defaults},  {"leaves", &api.node_sound_leaves_defaults},
        {"glass", &api.node_sound_glass_defaults},
    };
    const SimpleSound hard{"default_place_node_hard", 1.0};
    const SoundExpect table[] = {
        {"defaults", {"", 1.0}, {"default_dug_node", 0.25}, hard, std::nullopt},
        {"stone", {"default_hard_footstep", 0.5}, {"default_hard_footstep", 1.0}, hard, std::nullopt},
        {"dirt", {"default_dirt_footstep", 1.0}, {"default_dirt_footstep", 1.5}, {"default_place_node", 1.0},
         std::nullopt},
        {"sand", {"default_sand_footstep", 0.2}, {"default_sand_footstep", 0.4}, {"default_place_node", 1.0},
         std::nullopt},
        {"wood", {"default_wood_footstep", 0.5}, {"default_wood_footstep", 1.0}, hard, std::nullopt},
        {"leaves", {"default_grass_footstep", 0.35}, {"default_grass_footstep", 0.7}, {"default_place_node", 1.0},
         SimpleSound{"default_dig_crumbly", 0.4}},
        {"glass", {"default_glass_footstep", 0.5}, {"default_break_glass", 1.0}, hard, std::nullopt},
    };
    for (const SoundExpect& row : table) {
        SCOPED_TRACE(row.function);
        const NodeSounds s = (*fns.at(row.function))({});
        EXPECT_TRUE(same(s.footstep, row.footstep));
        EXPECT_TRUE(same(s.dug, row.dug));
        EXPECT_TRUE(same(s.place, row.place));
        // The leaves row alone expects a dig sound; for the others it must stay unset, not merely
        // be empty.
        EXPECT_EQ(s.dig.has_value(), row.dig.has_value());
        if (row.dig) {
            EXPECT_TRUE(same(s.dig, *row.dig));
        }

        // An entry the caller gives always wins.
        NodeSounds mine;
        mine.footstep = SimpleSound{"my_step", 0.1};
        // Only the footstep is given, so the other entries must still be filled in: the choice is
        // made entry by entry.
        const NodeSounds kept = (*fns.at(row.function))(mine);
        EXPECT_TRUE(same(kept.footstep, SimpleSound{"my_step", 0.1}));
        EXPECT_TRUE(same(kept.dug, row.dug));
        EXPECT_TRUE(same(kept.place, row.place));
    }
}

TEST(SoundFunctionTest, VariantsGoThroughTheReplaceableGeneralDefault) {
    DefaultWorld world;
    DefaultApi& api = world.api();
    api.node_sound_defaults = [](NodeSounds s) {
        // The guard matters: without it the replacement would overwrite the place sound that the
        // dirt variant has already set.
        if (!s.place) s.place = SimpleSound{"replaced", 1.0};
        return s;
    };
    // Stone sets no place sound of its own, so it takes whatever the general function supplies.
    EXPECT_TRUE(same(api.node_sound_stone_defaults({}).place, SimpleSound{"replaced", 1.0}));
    // The dirt variant's own place sound is never overwritten.
    EXPECT_TRUE(same(api.node_sound_dirt_defaults({}).place, SimpleSound{"default_place_node", 1.0}));
}

TEST(SoundFunctionTest, GravelAndSnowKeepTheirOwnStepsOverTheDirtSounds) {
    DefaultWorld world;
    const NodeSounds& gravel = world.def("default:gravel").sounds;
    EXPECT_TRUE(same(gravel.footstep, SimpleSound{"default_gravel_footstep", 0.5}));
    EXPECT_TRUE(same(gravel.dug, SimpleSound{"default_gravel_footstep", 1.0}));
    // Gravel overrides the footstep and dug sounds, and its place sound still comes from the dirt
    // set.
    EXPECT_TRUE(same(gravel.place, SimpleSound{"default_place_node", 1.0}));
    const NodeSounds& snow = world.def("default:snow").sounds;
    EXPECT_TRUE(same(snow.dug, SimpleSound{"default_snow_footstep", 0.75}));
    // The same sound name as in the leaves variant, but with gain 0.4 instead of 0.35.
    EXPECT_TRUE(same(world.def("default:dirt_with_dry_grass").sounds.footstep,
                     SimpleSound{"default_grass_footstep", 0.4}));
}

}  // namespace
}  // namespace tolvane
