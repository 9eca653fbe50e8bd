#include <gtest/gtest.h>

#include "builtin/game/core.h"
#include "tests/support/world_fixture.h"

namespace {

using tolvane::NodePos;
using tolvane::Pos;

TEST(NodePosTest, APointNamesTheNodeThatContainsIt) {
    struct Case {
        Pos point;
        NodePos node;
    };
    const Case cases[] = {
        {{0.49, -0.5, 0.5}, {0, 0, 1}},
        {{-0.51, -1.49, 15.5}, {-1, -1, 16}},
        {{-32768.2, 32767.4, -0.0}, {-32768, 32767, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(NodePos(c.point), c.node) << tolvane::pos_to_string(c.point);
}

tolvane::PackageInfo blocks_package() {
    return {"areatest", {}, {}, [](tolvane::Core& core) {
                tolvane::ItemDef d;
                core.register_node("areatest:stone", d);
                core.register_node("areatest:glass", d);
            }};
}

// An area read across block borders gives the same nodes as reading each one,
// with "ignore" where the map is not loaded.
TEST(NodeAreaTest, ABoxAcrossBlocksReadsAsItsNodesOneByOne) {
    test::WorldFixture w({.packages = {blocks_package()}});
    w.set_node({15, 0, 0}, "areatest:stone", 3);
    w.set_node({16, 1, 0}, "areatest:glass");
    w.set_node({14, 2, -1}, "areatest:stone");
    w.unload({40, 0, 0});
    tolvane::Host& host = w.host();

    const tolvane::NodeArea area = host.read_area({40, 2, 1}, {14, 0, -1});   // corners in any order
    EXPECT_EQ(area.min, (NodePos{14, 0, -1}));
    EXPECT_EQ(area.max, (NodePos{40, 2, 1}));
    ASSERT_EQ(area.nodes.size(), 27u * 3 * 3);
    for (int z = -1; z <= 1; ++z)
        for (int y = 0; y <= 2; ++y)
            for (int x = 14; x <= 40; ++x) {
                const auto raw = host.get_raw_node({x, y, z});
                const tolvane::RawNode& in_area = area.at({x, y, z});
                if (!raw) {
                    EXPECT_EQ(host.content_name(in_area.content), "ignore") << x << "," << y << "," << z;
                    continue;
                }
                EXPECT_EQ(in_area, *raw) << x << "," << y << "," << z;
                EXPECT_EQ(host.content_name(raw->content), host.get_node({x, y, z}).name);
            }
    const auto stone = host.content_id("areatest:stone");
    ASSERT_TRUE(stone);
    EXPECT_EQ(area.at({15, 0, 0}), (tolvane::RawNode{*stone, 0, 3}));
    ASSERT_NE(host.content_def(*stone), nullptr);
    EXPECT_EQ(host.content_def(*stone)->name, "areatest:stone");
    EXPECT_FALSE(host.get_raw_node({40, 0, 0}));
}

TEST(NodeAreaTest, ABoxTooLargeToHoldIsAnsweredEmpty) {
    test::WorldFixture w;
    const tolvane::NodeArea area = w.host().read_area({-1000, -1000, -1000}, {1000, 1000, 1000});
    EXPECT_TRUE(area.nodes.empty());
    EXPECT_FALSE(area.contains({0, 0, 0}));
}

}  // namespace
