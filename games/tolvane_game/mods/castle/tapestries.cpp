// Tapestries: a rod to hang them from and cloths in fifteen colours and
// three lengths. The cloth is held by one node and drawn reaching up to three
// nodes above it, which stay free.
#include "games/tolvane_game/mods/castle/internal.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane::castle {

namespace {

// Registers the hanging rod and one cloth node for each pair of colour and length, then the
// recipes that lengthen a cloth step by step. cloth() builds the shape from a height, and
// lengths() supplies that height with the name parts that go with it. The cloth's boxes and its
// selection box share these two depths, so they stay flush with each other.
constexpr double kBack = 0.4375, kWall = 0.5;   // the cloth, 1/16 thick against the wall

// The cloth up to height `h` above its lower edge cut into two points.
NodeBox cloth(double h) {
    // The plain part runs from the middle of the node up to h. The node itself ends at 0.5, so a
    // height of 1.5 reaches one node above and 3.5 reaches three.
    std::vector<Box> boxes = {{-0.5, 0, kBack, 0.5, h, kWall}};
    // Each row is left, right, bottom, top. The two points are centred on x -0.25 and 0.25 and
    // widen in four steps from 0.125 to 0.5, where they meet the plain part at y 0.
    const double edge[][4] = {
        {-0.3125, -0.1875, -0.5, -0.375}, {0.1875, 0.3125, -0.5, -0.375},
        {-0.375, -0.125, -0.375, -0.25},  {0.125, 0.375, -0.375, -0.25},
        {-0.4375, -0.0625, -0.25, -0.125}, {0.0625, 0.4375, -0.25, -0.125},
        {-0.5, 0, -0.125, 0},             {0, 0.5, -0.125, 0},
    };
    // A box wants its lower corner first and then its upper one, so the row's values are reordered
    // here and the depths put in.
    for (const auto& e : edge) boxes.push_back({e[0], e[2], kBack, e[1], e[3], kWall});
    return fixed(boxes);
}

struct Length {
    std::string prefix, suffix;   // "long_", " (Long)"
    double height;
};

// The shortest length has no prefix, which gives plain names like "castle:tapestry_red". The
// recipes below spell the prefixes out, so a new length needs its own recipe there.
const std::vector<Length>& lengths() {
    static const std::vector<Length> list = {
        {"", "", 1.5}, {"long_", " (Long)", 2.5}, {"very_long_", " (Very Long)", 3.5}};
    return list;
}

}  // namespace

void register_tapestries(Core& core) {
    const NodeSounds sounds = default_api(core).node_sound_defaults({});
    // The rod lies at the bottom of its node, sticks out 0.1 past each side and is 0.125 deep,
    // twice the cloth's thickness, so it shows in front of a cloth.
    const NodeBox rod = fixed({{-0.6, -0.5, 0.375, 0.6, -0.375, 0.5}});
    core.register_node("castle:tapestry_top", to_item_def({.description = "Tapestry Top",
                                                           .tiles = {"default_wood.png"},
                                                           .groups = {{"flammable", 3}, {"oddly_breakable_by_hand", 1}},
                                                           .drawtype = DrawType::nodebox,
                                                           .paramtype = ParamType::light,
                                                           .paramtype2 = ParamType2::facedir,
                                                           .sunlight_propagates = true,
                                                           .node_box = rod,
                                                           .selection_box = rod,
                                                           .sounds = sounds}));
    // The selection box covers the whole cloth, points and upper nodes included, as one plain
    // rectangle.
    for (const Colour& c : colours())
        for (const Length& l : lengths())
            core.register_node("castle:" + l.prefix + "tapestry_" + c.name,
                               to_item_def({.description = c.description + " Tapestry" + l.suffix,
                                            .tiles = {"wool_" + c.name + ".png"},
                                            .groups = {{"oddly_breakable_by_hand", 3}, {"flammable", 3},
                                                       {"not_in_creative_inventory", 1}},
                                            .drawtype = DrawType::nodebox,
                                            .paramtype = ParamType::light,
                                            .paramtype2 = ParamType2::facedir,
                                            .node_box = cloth(l.height),
                                            .selection_box = fixed({{-0.5, -0.5, kBack, 0.5, l.height, kWall}}),
                                            .sounds = sounds}));
    shapeless(core, "castle:tapestry_top", {"default:stick"});
    // Each longer cloth uses up the one before it and one more wool, so a very long one costs
    // three wool and one stick in all.
    for (const Colour& c : colours()) {
        const std::string wool = "wool:" + c.name;
        shapeless(core, "castle:tapestry_" + c.name, {wool, "default:stick"});
        shapeless(core, "castle:long_tapestry_" + c.name, {wool, "castle:tapestry_" + c.name});
        shapeless(core, "castle:very_long_tapestry_" + c.name, {wool, "castle:long_tapestry_" + c.name});
    }
}

}  // namespace tolvane::castle
