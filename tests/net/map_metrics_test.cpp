// The live map's tiles (from loaded and stored blocks, cached until a block
// in them changes) and the metrics text, over a real engine.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/map/map_block.h"
#include "engine/net/map_tiles.h"
#include "engine/net/metrics.h"
#include "engine/net/web_pages.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::net::kTileColumns;
using engine::net::MapTiles;

// Checks the map tile pictures, the player list and the Prometheus metrics text against a real
// engine in a fixture world. The map tests build a small loaded terrain, change nodes through the
// fixture and read single colours back out of the rendered RGB bytes, or compare PNG bytes and the
// render count to see when the cache was used. The metrics tests feed known step times in and
// search the text that comes out. The last test sends requests through the web pages' handler,
// where some answers come only after a game step.
std::uint32_t pixel(const std::vector<std::uint8_t>& rgb, int x, int z, int tx = 0, int tz = 0) {
    // Rows run from north to south, so the greatest z is row 0. For x = -1, z = -1 in tile (-1,
    // -1), px is kTileColumns - 1 and row is 0, the top right corner.
    const int px = x - tx * kTileColumns, row = kTileColumns - 1 - (z - tz * kTileColumns);
    const std::size_t i = (static_cast<std::size_t>(row) * kTileColumns + px) * 3;
    return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
}

// Flat terrain (stone below y = 0) with the blocks of the tiles' corners around
// the origin loaded.
struct MapWorld {
    test::WorldFixture w{{.packages = {"default"}, .mapgen = "flat"}};
    MapWorld() {
        // Blocks are 16 nodes wide, so this loads x and z from -32 to 31 and y from -16 to 15,
        // which holds the surface at y = -1 and the nodes placed on it.
        for (int bx = -2; bx <= 1; ++bx)
            for (int bz = -2; bz <= 1; ++bz)
                for (int by = -1; by <= 0; ++by) w.engine().map().emerge_block({bx, by, bz});
    }
};

TEST(MapTilesTest, ColumnsShowTheTopNodeShadedByHeightFromLoadedAndStoredBlocks) {
    MapWorld m;
    m.w.set_node({3, 0, 7}, "default:dirt");       // one node above the stone
    // Replaces a surface node, so the water is level with its surroundings and its colour is
    // expected unshaded.
    m.w.set_node({-1, -1, -1}, "default:water_source");
    MapTiles tiles(m.w.engine());
    const auto expect = [&](const char* when) {
        SCOPED_TRACE(when);
        const auto here = tiles.render(0, 0), west = tiles.render(-1, -1);
        EXPECT_EQ(pixel(here, 10, 10), 0x8a8a8au) << "stone, level with its neighbours";
        // Shifting by 16 leaves the red channel, which is enough to tell lighter from darker.
        const std::uint32_t dirt = pixel(here, 3, 7);
        EXPECT_GT(dirt >> 16, 0x7au) << "dirt above its neighbours is drawn lighter than its colour";
        EXPECT_LT(pixel(here, 4, 7) >> 16, 0x8au) << "stone below the dirt beside it is darker";
        EXPECT_EQ(pixel(west, -1, -1, -1, -1), 0x2f5fc4u);
    };
    expect("loaded");
    // Saved, then every block let go: the same picture from the database.
    ASSERT_TRUE(m.w.engine().save_world());
    m.w.engine().unload_unused_blocks(true);
    // Proves the surface block has left memory; otherwise the checks below could pass without
    // reading the database.
    ASSERT_EQ(m.w.engine().map().get_block({0, -1, 0}), nullptr);
    // A new object, so no picture made from the loaded blocks can be reused.
    MapTiles fresh(m.w.engine());
    const auto here = fresh.render(0, 0);
    EXPECT_EQ(pixel(here, 10, 10), 0x8a8a8au) << "stored stone";
    EXPECT_GT(pixel(here, 3, 7) >> 16, 0x7au) << "stored dirt";
    EXPECT_EQ(pixel(fresh.render(-1, -1), -1, -1, -1, -1), 0x2f5fc4u);
}

TEST(MapTilesTest, ATileIsRenderedAgainOnlyWhenABlockInItChanged) {
    MapWorld m;
    MapTiles tiles(m.w.engine());
    const std::string first = tiles.tile_png(0, 0);
    // The result is ignored: this repeat must come from the cache and leave the count at 1.
    tiles.tile_png(0, 0);
    EXPECT_EQ(tiles.renders(), 1u);
    m.w.set_node({-5, 0, -5}, "default:dirt");   // another tile
    tiles.tile_png(0, 0);
    EXPECT_EQ(tiles.renders(), 1u);
    m.w.set_node({5, 0, 5}, "default:dirt");
    // The render happens on request, so this call is also what raises the count to 2.
    EXPECT_NE(tiles.tile_png(0, 0), first);
    EXPECT_EQ(tiles.renders(), 2u);
}

TEST(MapTilesTest, TilesArePngImagesOfTheirSize) {
    std::vector<std::uint8_t> rgb(3 * 4 * 2, 0x7f);
    const std::string png = engine::net::encode_png_rgb(4, 2, rgb);
    // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes; stopping here keeps the
    // substr calls below within the string.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // Width 4 and height 2 as big-endian 32-bit numbers. The explicit length is needed because the
    // literal holds zero bytes.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x04\0\0\0\x02", 8));
    // IEND has no data, so its type is followed only by the 4-byte checksum and starts 8 bytes
    // from the end.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
}

TEST(MapTilesTest, PlayersAreListedWithTheirPositions) {
    MapWorld m;
    m.w.add_player("alice", {1.5, 0, -2});
    MapTiles tiles(m.w.engine());
    EXPECT_EQ(tiles.players_json(), "[{\"name\":\"alice\",\"pos\":[1.50,0.00,-2.00]}]");
    struct Case {
        const char* target;
        int status;
    } cases[] = {{"/map/tile?x=0&z=0", 200}, {"/map/tile?x=0", 400},  {"/map/tile?x=a&z=0", 400},
                 {"/map/tile?x=999&z=0", 400}, {"/map/players", 200}, {"/map/other", 404}};
    for (const Case& c : cases) {
        engine::net::HttpRequest r;
        r.method = "GET";
        r.target = c.target;
        EXPECT_EQ(tiles.handle(r).status, c.status) << c.target;
    }
}

TEST(MetricsTest, TheTextIsPrometheusWithEveryFigure) {
    MapWorld m;
    m.w.add_player("alice");
    engine::net::StepHistogram steps;
    // Buckets are cumulative: one step is within 0.001, three are within 0.005 and still three
    // within 1, and the 2-second step is counted only in +Inf, making 4.
    for (double s : {0.0005, 0.004, 0.004, 2.0}) steps.observe(s);
    // The null pointers stand where the server and the game would go; the families below must
    // appear without them.
    const std::string text = engine::net::metrics_text({&m.w.engine(), nullptr, nullptr, &steps});
    for (const char* family :
         {"tolvane_step_seconds", "tolvane_players", "tolvane_blocks_loaded", "tolvane_blocks_active",
          "tolvane_objects_active", "tolvane_log_lines_total", "tolvane_save_rounds_total", "tolvane_save_seconds_total"})
        EXPECT_NE(text.find(std::string("# TYPE ") + family + " "), std::string::npos) << family;
    // The line break ends the number, so a count of 10 would not match.
    EXPECT_NE(text.find("tolvane_players 1\n"), std::string::npos);
    EXPECT_NE(text.find("tolvane_step_seconds_bucket{le=\"0.001\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tolvane_step_seconds_bucket{le=\"0.005\"} 3\n"), std::string::npos);
    EXPECT_NE(text.find("tolvane_step_seconds_bucket{le=\"1\"} 3\n"), std::string::npos);
    EXPECT_NE(text.find("tolvane_step_seconds_bucket{le=\"+Inf\"} 4\n"), std::string::npos);
    EXPECT_NE(text.find("tolvane_step_seconds_count 4\n"), std::string::npos);
    // The longest recent step, for the load test's "longest step".
    EXPECT_NE(text.find("tolvane_step_seconds_recent_max 2\n"), std::string::npos);
    EXPECT_NE(text.find("tolvane_step_length_seconds 0.05\n"), std::string::npos);
    // Every line a comment or "name{labels} number".
    const std::regex sample(R"(^[a-z_]+(\{[a-z]+="[^"]*"\})? -?[0-9.e+-]+$)");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# ", 0) != 0) {
            EXPECT_TRUE(std::regex_match(line, sample)) << line;
        }
    }
}

TEST(MetricsTest, WebPagesGuardMetricsAndServeTheMapPage) {
    MapWorld m;
    engine::net::WebPages pages(m.w.engine(), "/nonexistent", engine::net::HttpAccess::everyone,
                                engine::net::HttpAccess::loopback);
    std::vector<engine::net::HttpResponse> got;
    auto ask = [&](const char* target, bool loopback) {
        engine::net::HttpRequest r;
        r.method = "GET";
        r.target = target;
        r.loopback = loopback;
        pages.http().handle(r, [&](engine::net::HttpResponse resp) { got.push_back(std::move(resp)); });
    };
    ask("/metrics", false);
    ask("/metrics", true);
    ask("/map/players", false);
    // Only the refusal is answered at once; the two permitted requests wait for the step.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 403);
    // The step is counted before the waiting requests are answered, hence the count of 1 in the
    // metrics, and the answers keep the order of asking.
    pages.after_step(0.01);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].status, 200);
    EXPECT_NE(got[1].body.find("tolvane_step_seconds_count 1"), std::string::npos);
    EXPECT_EQ(got[2].content_type, "application/json");
}

}  // namespace
