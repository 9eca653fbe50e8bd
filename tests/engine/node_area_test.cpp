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

// The content alone (what projectiles ask every step) answers as the whole
// node does: in blocks of one kind, in blocks made mixed and made one kind
// again by writes, and nothing where the map is not loaded.
TEST(NodeAreaTest, TheContentAloneAnswersAsTheWholeNode) {
    test::WorldFixture w({.packages = {blocks_package()}});
    tolvane::Host& host = w.host();
    struct Write {
        NodePos at;
        const char* name;
    };
    // Block x 0..15 becomes mixed; block x 16..31 is mixed and then all air
    // again; block x 32..47 is never written; block x 48..63 is not loaded.
    const Write writes[] = {
        {{3, 0, 0}, "areatest:stone"}, {{15, 15, 15}, "areatest:glass"}, {{20, 1, 2}, "areatest:glass"},
        {{20, 1, 2}, "air"},          {{0, 0, 0}, "areatest:glass"},
    };
    for (const Write& wr : writes) w.set_node(wr.at, wr.name);
    w.unload({50, 0, 0});
    for (int x = -1; x <= 50; ++x)
        for (int y = 0; y <= 15; y += 15)
            for (int z : {0, 2, 15}) {
                const NodePos p{x, y, z};
                const auto raw = host.get_raw_node(p);
                const auto content = host.get_node_content(p);
                ASSERT_EQ(content.has_value(), raw.has_value()) << x << "," << y << "," << z;
                if (raw) {
                    EXPECT_EQ(*content, raw->content) << x << "," << y << "," << z;
                }
            }
    EXPECT_EQ(host.get_node_content({3, 0, 0}), host.content_id("areatest:stone"));
    EXPECT_EQ(host.get_node_content({20, 1, 2}), host.content_id("air"));
    EXPECT_FALSE(host.get_node_content({50, 0, 0}));
}
