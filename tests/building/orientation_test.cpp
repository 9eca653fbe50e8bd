// Orientation helpers: directions to facedir and wallmounted values and back.

#include <gtest/gtest.h>

#include "builtin/game/item.h"

namespace tolvane {
namespace {

// Pins the numbers behind node orientation with tables of directions and expected values, and
// checks the helpers for inventory images, pointed positions and tool patterns by direct calls.
// Ties between axes get cases of their own, since they decide which face a node turns to.
struct FacedirCase {
    Pos dir;
    bool is6d;
    int facedir;
};

TEST(OrientationTest, DirToFacedirPicksTheDominantAxis) {
    // Horizontal directions give 0 to 3 for +z, +x, -z and -x. With is6d a dominant vertical part
    // picks up or down, and the larger horizontal part then selects one of four values: (0.5, -1,
    // 0.2) points down and leans to +x, which gives 13.
    const FacedirCase cases[] = {
        {{0, 0, 1}, false, 0},   {{1, 0, 0}, false, 1},   {{0, 0, -1}, false, 2}, {{-1, 0, 0}, false, 3},
        {{1, 0, 1}, false, 0},   // a tie between x and z chooses by z
        {{-1, 0, -1}, false, 2}, {{0.2, 5, 0.9}, false, 0},   // vertical ignored without is6d
        {{0, -1, 0.2}, true, 4}, {{0, -1, -0.2}, true, 10}, {{0.5, -1, 0.2}, true, 13}, {{-0.5, -1, 0}, true, 19},
        {{0, 1, 0.2}, true, 8},  {{0, 1, -0.2}, true, 6},   {{0.5, 1, 0.2}, true, 17},  {{-0.5, 1, 0}, true, 15},
        {{1, 1, 0}, true, 1},    // a vertical part equal to the largest horizontal one counts as horizontal
    };
    for (const FacedirCase& c : cases) {
        EXPECT_EQ(dir_to_facedir(c.dir, c.is6d), c.facedir)
            << "dir (" << c.dir.x << "," << c.dir.y << "," << c.dir.z << ") is6d " << c.is6d;
    }
}

TEST(OrientationTest, FacedirRoundTripGivesTheDominantAxis) {
    const Pos dirs[] = {{0.3, 0, 2}, {-3, 0.5, 1}, {2, -0.1, -2.5}, {4, 1, 0}, {0.1, -3, 0.2}, {-0.4, 2, 0.3}};
    for (const Pos& d : dirs) {
        for (bool is6d : {false, true}) {
            const std::optional<Pos> back = facedir_to_dir(dir_to_facedir(d, is6d));
            ASSERT_TRUE(back);
            const double ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
            Pos want{0, 0, 0};
            // The same rule worked out independently: y wins only when strictly larger than both
            // others, and x only when strictly larger than z. So (0.1, -3, 0.2) comes back as (0,
            // -1, 0) with is6d and as (0, 0, 1) without.
            if (is6d && ay > ax && ay > az) {
                want.y = d.y < 0 ? -1 : 1;
            } else if (ax > az) {
                want.x = d.x < 0 ? -1 : 1;
            } else {
                want.z = d.z < 0 ? -1 : 1;
            }
            EXPECT_EQ(*back, want);
        }
    }
}

TEST(OrientationTest, FacedirOutOfRangeGivesNothing) {
    // Valid values run from 0 to 23, and either side of that range the result is empty.
    EXPECT_FALSE(facedir_to_dir(-1));
    EXPECT_FALSE(facedir_to_dir(24));
    EXPECT_EQ(*facedir_to_dir(23), (Pos{1, 0, 0}));
    EXPECT_EQ(*facedir_to_dir(10), (Pos{0, -1, 0}));
}

TEST(OrientationTest, DirToWallmountedNamesTheSupportSide) {
    // The direction points from the node to what holds it, so a node standing on the floor has (0,
    // -1, 0) and gets 1.
    const std::pair<Pos, int> cases[] = {
        {{0, 1, 0}, 0},  {{0, -1, 0}, 1}, {{1, 0, 0}, 2},   {{-1, 0, 0}, 3},
        {{0, 0, 1}, 4},  {{0, 0, -1}, 5}, {{1, 1, 0}, 2},   // a tie with y is horizontal
        {{1, 0, 1}, 4},  // a tie between x and z chooses by z
    };
    for (const auto& [dir, want] : cases) EXPECT_EQ(dir_to_wallmounted(dir), want);
}

TEST(OrientationTest, InventorycubeRepeatsTheFirstFaceAndEscapesOverlays) {
    // A face left out is filled with the first one. Within a face "^" becomes "&", while "{"
    // separates the faces.
    EXPECT_EQ(inventorycube("a.png"), "[inventorycube{a.png{a.png{a.png");
    EXPECT_EQ(inventorycube("a.png^b.png", "c.png", "d.png^e.png"),
              "[inventorycube{a.png&b.png{c.png{d.png&e.png");
    EXPECT_EQ(inventorycube("a.png", std::nullopt, "c.png"), "[inventorycube{a.png{a.png{c.png");
}

TEST(OrientationTest, PointedThingPosition) {
    const PointedThing node = PointedThing::node({1, 2, 3}, {1, 3, 3});
    // The flag chooses between the node pointed at and the free position in front of its face.
    EXPECT_EQ(*get_pointed_thing_position(node, false), (Pos{1, 2, 3}));
    EXPECT_EQ(*get_pointed_thing_position(node, true), (Pos{1, 3, 3}));
    EXPECT_FALSE(get_pointed_thing_position(PointedThing{}, true));
    EXPECT_FALSE(get_pointed_thing_position(PointedThing::object(nullptr), true));
}

TEST(OrientationTest, DropToolPatterns) {
    const std::vector<std::string> tools = {"default:pick_mese", "~shovel"};
    // A plain entry must equal the tool's name, while one starting with "~" matches when the rest
    // occurs anywhere in it, as "shovel" does in "default:shovel_steel".
    EXPECT_TRUE(drop_tools_match(tools, "default:pick_mese"));
    EXPECT_TRUE(drop_tools_match(tools, "default:shovel_steel"));
    EXPECT_FALSE(drop_tools_match(tools, "default:pick_steel"));
    EXPECT_FALSE(drop_tools_match(tools, ""));
    EXPECT_TRUE(drop_tools_match({"~"}, ""));
}

}  // namespace
}  // namespace tolvane
