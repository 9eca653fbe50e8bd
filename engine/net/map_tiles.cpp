/*
 * Draws the world from above as PNG tiles and lists the players as JSON, both asked for through
 * handle(). tile_png() first drops the cached tiles whose blocks have changed, then returns the
 * cached picture or has render() draw a new one. A tile covers 16 by 16 block columns; render()
 * walks each from its topmost block down until all its node columns have a colour, then shades by
 * height. stored_ holds the known block heights of each block column, from the store's list and
 * from changed loaded blocks. No lock guards this state, so it belongs to the game thread.
 */
#include "engine/net/map_tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "engine/engine.h"
#include "engine/map/map_block.h"
#include "engine/storage/crc32.h"
#include "engine/storage/world_store.h"

namespace engine::net {

namespace {

// The palette: the first entry whose word is in the node's name gives its
// colour (docs/administration.md lists the families).
struct Family {
    std::string_view word;
    std::uint32_t colour;
};
// The order matters, since a name may hold several of the words: "desert_sand" and "sandstone"
// must come before "sand", and "cobble" before "stone". "dirt_with_grass" takes the colour of
// "grass", which stands before "dirt".
constexpr Family kFamilies[] = {
    {"water", 0x2f5fc4}, {"lava", 0xd9480f}, {"glass", 0xc8e4f0}, {"leaves", 0x2f6f24},
    {"needles", 0x2f5f34}, {"dry_grass", 0xb3a04a}, {"grass", 0x5d9b3a}, {"snow", 0xeef3f8},
    {"ice", 0xa8d0f0}, {"desert_sand", 0xd09a60}, {"sandstone", 0xd8c78e}, {"sand", 0xdccf9a},
    {"gravel", 0x857f7a}, {"clay", 0x9aa3b0}, {"dirt", 0x7a5535}, {"obsidian", 0x1a1624},
    {"desert_stone", 0xa9694a}, {"cobble", 0x7f7f7f}, {"brick", 0x9a4a3a}, {"stone", 0x8a8a8a},
    {"tree", 0x6b4a2a}, {"wood", 0xb38a52}, {"cactus", 0x3f7a2f}, {"papyrus", 0x67b843},
    {"torch", 0xffc040}, {"chest", 0xa0743c}, {"furnace", 0x7a7a7a}, {"castle", 0x8c8c8c},
};

// An FNV-1a hash, so a name without a family has the same colour on every run. The mask leaves at
// most 0x7f in each channel, which with 0x40 added gives 0x40 to 0xbf: no carry into the next
// channel, and neither black nor white.
std::uint32_t name_hash_colour(const std::string& name) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return 0x404040u + (h & 0x7f7f7fu);
}

struct Column {
    std::uint32_t colour = 0;
    int height = 0;
    bool found = false;
};

// Finds the top visible node of every column of one block column from its
// blocks, topmost first: `ids` gives a block's content ids, `colour_of` the
// colour of an id in that block.
template <class Nodes, class ColourOf>
void top_down(const Nodes& content, int by, ColourOf colour_of, std::array<Column, 256>& cols, int& left) {
    for (int z = 0; z < 16; ++z)
        for (int x = 0; x < 16; ++x) {
            Column& c = cols[z * 16 + x];
            // A column settled by a higher block keeps its result, which is why blocks must be
            // passed topmost first.
            if (c.found) continue;
            for (int y = 15; y >= 0; --y) {
                const auto col = colour_of(content(x + y * 16 + z * 256));
                if (!col) continue;
                // Works below zero as well: block -1 with y = 15 gives height -1.
                c = {*col, by * 16 + y, true};
                // Counts the columns still open, so that render() can stop before loading deeper
                // blocks.
                --left;
                break;
            }
        }
}

}  // namespace

std::optional<std::uint32_t> map_colour(const std::string& name) {
    // No colour means seen through: top_down() goes on to the node below.
    if (name == "air" || name == "ignore" || name.empty()) return std::nullopt;
    for (const Family& f : kFamilies)
        if (name.find(f.word) != std::string::npos) return f.colour;
    return name_hash_colour(name);
}

std::string encode_png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
    auto be32 = [](std::string& s, std::uint32_t v) {
        for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (i * 8)) & 0xff);
    };
    // A PNG chunk's length counts the data alone, while its CRC covers the type and the data.
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, storage::crc32(body));
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    be32(ihdr, static_cast<std::uint32_t>(width));
    be32(ihdr, static_cast<std::uint32_t>(height));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);   // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", ihdr);
    // The rows, each after its filter byte (0: none), in stored deflate blocks.
    std::string raw;
    // `rgb` must hold width * height * 3 bytes, top row first; the size is not checked here.
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    raw.reserve((row + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgb.data()) + row * static_cast<std::size_t>(y), row);
    }
    std::string z("\x78\x01", 2);
    // A stored block's length has 16 bits, so it holds at most 65535 bytes. A 256 by 256 image has
    // 256 * 769 = 196864 bytes and takes three full blocks and one of 259. The test for at == 0
    // lets even empty data write its one final block.
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        // The first byte marks the last block; the length and its complement follow, low byte
        // first. For n = 259 (0x0103) they are 03 01 FC FE.
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xff);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xff);
        z += static_cast<char>((~n >> 8) & 0xff);
        z.append(raw, at, n);
        at += n;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;   // Adler-32 of the uncompressed data
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    be32(z, (b << 16) | a);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

MapTiles::MapTiles(Engine& engine) : engine_(engine) {}
MapTiles::~MapTiles() = default;

void MapTiles::index_stored_blocks() {
    if (indexed_) return;
    // Set before the attempt, so a listing that fails is logged once and not tried again; stored_
    // then grows only through forget_changed_tiles().
    indexed_ = true;
    storage::WorldStore* store = engine_.world_store();
    if (!store) return;
    auto listed = store->database().list_blocks();
    if (!listed) {
        engine_.log(tolvane::LogLevel::warning, "Map: the stored blocks cannot be listed: " + listed.error().message);
        return;
    }
    for (const BlockPos& bp : listed.value()) stored_[{bp.x, bp.z}].insert(bp.y);
}

void MapTiles::forget_changed_tiles() {
    const std::uint32_t latest = MapBlock::latest_revision();
    // With no new revision anywhere, the walk over all loaded blocks is saved.
    if (latest == scanned_revision_) return;
    const std::uint32_t since = scanned_revision_;
    engine_.map().for_each_block([&](MapBlock& b) {
        // The signed difference keeps the order right when the 32-bit counter wraps: since =
        // 0xfffffffe and revision 1 differ by 3, so the block counts as newer.
        if (static_cast<std::int32_t>(b.revision() - since) <= 0) return;
        const BlockPos bp = b.pos();
        stored_[{bp.x, bp.z}].insert(bp.y);   // it will be stored too
        // Rounds down, not towards zero: block -1 belongs to tile -1, where integer division would
        // give 0. Erasing this one tile is enough, as shading does not look past a tile's edge.
        const int tx = static_cast<int>(std::floor(bp.x / 16.0)), tz = static_cast<int>(std::floor(bp.z / 16.0));
        cache_.erase({tx, tz});
    });
    scanned_revision_ = latest;
}

std::vector<std::uint8_t> MapTiles::render(int tx, int tz) {
    index_stored_blocks();
    ++renders_;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kTileColumns) * kTileColumns * 3, 0);
    std::vector<int> heights(static_cast<std::size_t>(kTileColumns) * kTileColumns, 0);
    std::vector<bool> known(heights.size(), false);
    const ItemRegistry& ids = engine_.items();
    storage::WorldStore* store = engine_.world_store();
    // Names seen through are remembered too, as nullopt, so each name is searched for in the
    // palette only once.
    auto colour_by_name = [&](const std::string& name) {
        auto it = colours_.find(name);
        if (it == colours_.end()) it = colours_.emplace(name, map_colour(name)).first;
        return it->second;
    };
    // The loaded blocks of the tile, beside the stored ones.
    std::map<std::pair<int, int>, std::set<int>> loaded;
    engine_.map().for_each_block([&](MapBlock& b) {
        const BlockPos bp = b.pos();
        if (bp.x >= tx * 16 && bp.x < tx * 16 + 16 && bp.z >= tz * 16 && bp.z < tz * 16 + 16)
            loaded[{bp.x, bp.z}].insert(bp.y);
    });
    for (int cz = 0; cz < 16; ++cz)
        for (int cx = 0; cx < 16; ++cx) {
            const int bx = tx * 16 + cx, bz = tz * 16 + cz;
            std::set<int> ys;
            if (auto it = stored_.find({bx, bz}); it != stored_.end()) ys = it->second;
            // Stored and loaded blocks overlap; the set keeps each height once and in order, for
            // the walk from the top.
            if (auto it = loaded.find({bx, bz}); it != loaded.end()) ys.insert(it->second.begin(), it->second.end());
            std::array<Column, 256> cols{};
            int left = 256;
            for (auto y = ys.rbegin(); y != ys.rend() && left > 0; ++y) {
                const BlockPos bp{bx, *y, bz};
                // The block in memory goes before the stored one, which may be older.
                if (const MapBlock* b = engine_.map().get_block(bp)) {
                    const auto& nodes = b->nodes();   // const: reading gives no new revision
                    top_down([&](int i) { return nodes[static_cast<std::size_t>(i)].content; }, *y,
                             [&](content_t id) { return colour_by_name(ids.name_of(id)); }, cols, left);
                } else if (store) {
                    storage::BlockLoad loaded = store->load_block(bp);
                    // A block that cannot be loaded is passed over, and its columns show what lies
                    // beneath it.
                    if (loaded.status != storage::BlockLoad::Status::loaded) continue;
                    const storage::BlockData& d = loaded.data;
                    // Ids in stored data index the block's own name list, not the registry.
                    // Finding the colours once per block spares a lookup by name for each node.
                    std::vector<std::optional<std::uint32_t>> palette;
                    palette.reserve(d.id_names.size());
                    for (const auto& n : d.id_names) palette.push_back(colour_by_name(n));
                    top_down([&](int i) { return d.content[static_cast<std::size_t>(i)]; }, *y,
                             [&](std::uint16_t id) {
                                 // An id beyond the name list is treated as seen through.
                                 return id < palette.size() ? palette[id] : std::optional<std::uint32_t>{};
                             },
                             cols, left);
                }
            }
            for (int z = 0; z < 16; ++z)
                for (int x = 0; x < 16; ++x) {
                    const Column& c = cols[z * 16 + x];
                    // Columns where nothing was found stay black and are left out of the shading,
                    // for themselves and for their neighbours.
                    if (!c.found) continue;
                    // Rows run from north to south while z grows northwards, so the tile's highest
                    // z lands in row 0 and its lowest in the last row.
                    const int px = cx * 16 + x, row = kTileColumns - 1 - (cz * 16 + z);
                    const std::size_t i = static_cast<std::size_t>(row) * kTileColumns + px;
                    heights[i] = c.height;
                    known[i] = true;
                    rgb[i * 3] = static_cast<std::uint8_t>(c.colour >> 16);
                    rgb[i * 3 + 1] = static_cast<std::uint8_t>(c.colour >> 8);
                    rgb[i * 3 + 2] = static_cast<std::uint8_t>(c.colour);
                }
        }
    // Shaded by height: lighter where a column stands above its western and
    // northern neighbours, darker below them.
    for (int row = 0; row < kTileColumns; ++row)
        for (int px = 0; px < kTileColumns; ++px) {
            const std::size_t i = static_cast<std::size_t>(row) * kTileColumns + px;
            if (!known[i]) continue;
            int d = 0;
            if (px > 0 && known[i - 1]) d += heights[i] - heights[i - 1];
            if (row > 0 && known[i - kTileColumns]) d += heights[i] - heights[i - kTileColumns];
            // A column 2 above its western and 1 above its northern neighbour has d = 3 and f =
            // 1.18. From a sum of 7 either way the limits hold, so cliffs turn neither black nor
            // white.
            const double f = std::clamp(1.0 + 0.06 * d, 0.6, 1.4);
            for (int k = 0; k < 3; ++k)
                rgb[i * 3 + k] = static_cast<std::uint8_t>(std::min(255.0, rgb[i * 3 + k] * f));
        }
    return rgb;
}

// The reference points into cache_ and may be gone after the next call, which can erase the tile
// or clear the cache; handle() copies it at once.
const std::string& MapTiles::tile_png(int tx, int tz) {
    forget_changed_tiles();
    auto it = cache_.find({tx, tz});
    if (it != cache_.end()) return it->second;
    if (cache_.size() > 512) cache_.clear();   // a bounded cache: dropped whole when large
    return cache_[{tx, tz}] = encode_png_rgb(kTileColumns, kTileColumns, render(tx, tz));
}

std::string MapTiles::players_json() const {
    std::string out = "[";
    for (const auto& p : engine_.objects().players()) {
        if (!p || !p->is_valid()) continue;
        const tolvane::Pos pos = p->get_pos();
        std::string name;
        // Quotes, backslashes and control characters are left out of the name, so that it can
        // stand in the JSON without escapes.
        for (char c : p->get_player_name())
            if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) name += c;
        char buf[160];
        // `out` is longer than its opening bracket only after a first player, so skipped players
        // leave no stray comma.
        std::snprintf(buf, sizeof buf, "%s{\"name\":\"%s\",\"pos\":[%.2f,%.2f,%.2f]}", out.size() > 1 ? "," : "",
                      name.c_str(), pos.x, pos.y, pos.z);
        out += buf;
    }
    return out + "]";
}

HttpResponse MapTiles::handle(const HttpRequest& request) {
    const std::string path = request.path();
    if (path == "/map/players") {
        HttpResponse r = HttpResponse::text(200, players_json());
        r.content_type = "application/json";
        r.headers.emplace_back("Cache-Control", "no-store");
        return r;
    }
    if (path == "/map/tile") {
        auto whole = [&](const char* key) -> std::optional<int> {
            auto v = request.param(key);
            // At most 7 characters keep strtol far from overflow; the check of `end` below then
            // refuses input such as "12a".
            if (!v || v->empty() || v->size() > 7) return std::nullopt;
            char* end = nullptr;
            const long n = std::strtol(v->c_str(), &end, 10);
            // A tile is 16 * 16 = 256 nodes wide and 31000 / 256 is about 121.1, so the limit of
            // 128 covers the whole world.
            if (*end != '\0' || n < -128 || n > 128) return std::nullopt;   // the world is ±31000 nodes
            return static_cast<int>(n);
        };
        const auto tx = whole("x"), tz = whole("z");
        if (!tx || !tz) return HttpResponse::text(400, "x and z must be whole tile numbers from -128 to 128\n");
        HttpResponse r;
        r.content_type = "image/png";
        r.body = tile_png(*tx, *tz);
        // Unlike the player list, a tile may be kept by the browser, but it must ask again before
        // showing it, as the blocks may have changed.
        r.headers.emplace_back("Cache-Control", "no-cache");
        return r;
    }
    return HttpResponse::text(404, "Not found\n");
}

}  // namespace engine::net
