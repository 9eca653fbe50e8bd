// Arrow slits: a front plate with a plain slit, a slit with a cross, or a
// slit over a wide hole, in each stone; one-cell recipes cycle the shapes.
#include "games/tolvane_game/mods/castle/internal.h"
#include "games/tolvane_game/mods/default/default.h"

namespace tolvane::castle {

namespace {

// Registers the arrow slit nodes and their recipes, one set for each stone that materials()
// returns. shapes() holds the outlines as flat rectangles, and plate() gives them the thickness
// between kFront and kBack to make a node box. The registration loop joins stone and shape into
// the node's name, description and box, so a new stone needs no change here.
constexpr double kFront = -0.5, kBack = -0.3125;   // the plate, 3/16 thick

// (x1, x2, y1, y2) of a box in the plate.
struct Rect {
    double x1, x2, y1, y2;
};

// Reorders each rectangle from (x1, x2, y1, y2) to a box's (x1, y1, z1, x2, y2, z2): {-0.5,
// -0.0625, -0.375, 0.375} becomes {-0.5, -0.375, -0.5, -0.0625, 0.375, -0.3125}.
NodeBox plate(const std::vector<Rect>& rects) {
    std::vector<Box> boxes;
    for (const Rect& r : rects) boxes.push_back({r.x1, r.y1, kFront, r.x2, r.y2, kBack});
    return fixed(boxes);
}

struct Shape {
    std::string suffix, description;
    std::vector<Rect> rects;
};

const std::vector<Shape>& shapes() {
    // The rectangles are the solid stone and the opening is what they leave out. The plain slit is
    // 0.125 wide, from -0.0625 to 0.0625; the cross widens it to 0.375 between y -0.25 and -0.125;
    // the hole is 0.25 wide below y -0.125.
    static const std::vector<Shape> list = {
        {"", " Arrowslit",
         {{-0.5, -0.0625, -0.375, 0.375}, {0.0625, 0.5, -0.375, 0.375}, {-0.5, 0.5, 0.375, 0.5}, {-0.5, 0.5, -0.5, -0.375}}},
        {"_cross", " Arrowslit with Cross",
         {{-0.5, -0.0625, -0.125, 0.375}, {0.0625, 0.5, -0.125, 0.375}, {-0.5, 0.5, 0.375, 0.5},
          {-0.5, 0.5, -0.5, -0.375}, {0.0625, 0.5, -0.375, -0.25}, {-0.5, -0.0625, -0.375, -0.25},
          {-0.5, -0.1875, -0.25, -0.125}, {0.1875, 0.5, -0.25, -0.125}}},
        {"_hole", " Arrowslit with Hole",
         {{-0.5, -0.125, -0.375, 0.375}, {0.125, 0.5, -0.375, 0.375}, {-0.5, 0.5, -0.5, -0.375},
          {0.0625, 0.125, -0.125, 0.375}, {-0.125, -0.0625, -0.125, 0.375}, {-0.5, 0.5, 0.375, 0.5}}},
    };
    return list;
}

}  // namespace

void register_arrowslits(Core& core) {
    const NodeSounds sounds = default_api(core).node_sound_defaults({});
    for (const Material& m : materials()) {
        const std::string base = "castle:arrowslit_" + m.name;
        // The selection box covers the whole plate, opening included, so aiming at the slit still
        // picks the node.
        for (const Shape& s : shapes())
            core.register_node(base + s.suffix, to_item_def({.description = m.description + s.description,
                                                             .tiles = {m.texture},
                                                             .groups = {{"cracky", 3}},
                                                             .drawtype = DrawType::nodebox,
                                                             .paramtype = ParamType::light,
                                                             .paramtype2 = ParamType2::facedir,
                                                             .node_box = plate(s.rects),
                                                             .selection_box = fixed({{-0.5, -0.5, -0.5, 0.5, 0.5, -0.3125}}),
                                                             .sounds = sounds}));
        const std::string M = m.craft;
        // Six stones give six plain slits; the one-cell recipes below then turn plain into cross,
        // cross into hole and hole back into plain, one for one.
        shaped(core, base + " 6", {{M, "", M}, {M, "", M}, {M, "", M}});
        shaped(core, base + "_cross", {{base}});
        shaped(core, base + "_hole", {{base + "_cross"}});
        shaped(core, base, {{base + "_hole"}});
    }
    // The name without a stone means the cross shape here, not the plain one.
    core.register_alias("castle:arrowslit", "castle:arrowslit_stonewall_cross");
    core.register_alias("castle:arrowslit_hole", "castle:arrowslit_stonewall_hole");
}

}  // namespace tolvane::castle
