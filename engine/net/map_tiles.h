#pragma once
// The live map at /map: the world from above, one pixel per node column (the
// colour of the top visible node, shaded by height), in tiles of 256×256
// columns rendered here from the loaded blocks and those stored in the world
// database. A tile is cached until a block in it changes. Game thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/net/http_server.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

constexpr int kTileColumns = 256;   // nodes along each side of a tile

// The colour a node is drawn with on the map, by its name (0xRRGGBB), or
// nothing for a node the view passes through (air, ignore).
std::optional<std::uint32_t> map_colour(const std::string& node_name);

// An image as a PNG file (8-bit RGB, deflate's stored blocks: no
// compression library needed, and a tile is made once per change).
std::string encode_png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb);

class MapTiles {
public:
    explicit MapTiles(Engine& engine);
    ~MapTiles();

    // /map (the page), /map/tile?x=TX&z=TZ (a PNG), /map/players (JSON).
    HttpResponse handle(const HttpRequest& request);

    // The tile's pixels, 256×256 RGB, row 0 the northern edge (highest z).
    // Tile (tx, tz) holds the columns x = tx*256 .. tx*256+255, likewise z.
    std::vector<std::uint8_t> render(int tx, int tz);
    // The PNG, from the cache when no block in the tile changed.
    const std::string& tile_png(int tx, int tz);
    std::size_t renders() const { return renders_; }

    // The players as JSON: [{"name":..., "pos":[x,y,z], "yaw":...}, ...].
    std::string players_json() const;

private:
    void forget_changed_tiles();
    void index_stored_blocks();

    Engine& engine_;
    std::map<std::pair<int, int>, std::string> cache_;
    std::uint32_t scanned_revision_ = 0;
    bool indexed_ = false;
    // Stored blocks' heights by block column (x, z).
    std::map<std::pair<int, int>, std::set<int>> stored_;
    std::unordered_map<std::string, std::optional<std::uint32_t>> colours_;   // by node name
    std::size_t renders_ = 0;
};

}  // namespace engine::net
