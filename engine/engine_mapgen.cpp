// The map generator's half of the engine: choosing the generator, keeping
// the content it places up to date and generating whole chunks.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "engine/engine.h"
#include "engine/file_util.h"
#include "engine/storage/world_store.h"

namespace engine {

using tolvane::Error;
using tolvane::LogLevel;
using tolvane::Result;

namespace {

// A seed as users write it: a whole number is that number, any other text
// is hashed (FNV-1a, the same on every machine).
std::uint64_t seed_from_text(const std::string& text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    bool digits = i < text.size() && text.size() - i <= 19;
    for (std::size_t k = i; k < text.size() && digits; ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) digits = false;
    if (digits) {
        const std::uint64_t v = std::stoull(text.substr(i));
        return negative ? ~v + 1 : v;
    }
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The world's own seed, chosen when it was made, beside its other files.
constexpr const char* kMapMetaFile = "map_meta.txt";

// The seed kept in "map_meta.txt": nothing when the file is missing (a new
// world), an error when it is there but holds no seed that reads.
Result<std::optional<std::uint64_t>> stored_seed(const std::filesystem::path& dir) {
    const auto text = read_file(dir / kMapMetaFile);
    if (!text) return std::optional<std::uint64_t>{};
    std::istringstream in(*text);
    std::string line;
    std::string value;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != "seed") continue;
        value = trim(line.substr(eq + 1));
        errno = 0;
        char* end = nullptr;
        const unsigned long long seed = std::strtoull(value.c_str(), &end, 10);
        if (!value.empty() && *end == '\0' && errno == 0 &&
            std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::optional<std::uint64_t>{seed};
        break;
    }
    // Picking a new seed here would change every part of the landscape not
    // generated yet, with seams along what was; and the file would be
    // written over. The operator decides.
    return Error((dir / kMapMetaFile).string() + " holds no seed that reads (" +
                 (value.empty() ? std::string("no \"seed = N\" line") : "\"seed = " + value + "\"") +
                 "): a new seed would change the landscape of every part not generated yet. Put the world's " +
                 kMapMetaFile + " back, set \"fixed_map_seed\" to the world's seed, or remove the file to give "
                 "the rest of the world a new seed");
}

}  // namespace

Result<void> Engine::make_map_generator() {
    const std::string kind = settings_.get("mg_name").value_or("biomes");
    if (auto seed = settings_.get("fixed_map_seed")) {
        map_seed_ = seed_from_text(*seed);
    } else if (auto kept = stored_seed(options_.world_dir); !kept) {
        return kept.error();
    } else if (kept.value()) {
        map_seed_ = *kept.value();
    } else {
        // A new world without a fixed seed gets one of its own, kept with it.
        // Below 2^53 so that the number reported to packages as the map
        // generator's "seed" can be given back as "fixed_map_seed" exactly.
        map_seed_ = std::uniform_int_distribution<std::uint64_t>(1, (std::uint64_t{1} << 53) - 1)(random_);
        if (!options_.world_dir.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(options_.world_dir, ec);
            Result<void> w = write_file_atomic(options_.world_dir / kMapMetaFile,
                                               "seed = " + std::to_string(map_seed_) + "\n");
            if (!w.ok()) log(LogLevel::error, std::string(kMapMetaFile) + " was not written: " + w.error().message);
        }
    }
    water_level_ = static_cast<int>(settings_.get_number("water_level").value_or(1));
    MapgenSettings ms;
    ms.seed = map_seed_;
    ms.water_level = water_level_;
    std::stringstream flags(settings_.get("mg_flags").value_or(""));
    std::string flag;
    while (std::getline(flags, flag, ',')) {
        flag.erase(0, flag.find_first_not_of(" \t"));
        flag.erase(flag.find_last_not_of(" \t") + 1);
        if (flag == "caves" || flag == "nocaves") ms.caves = flag == "caves";
        if (flag == "dungeons" || flag == "nodungeons") ms.dungeons = flag == "dungeons";
        if (flag == "decorations" || flag == "nodecorations") ms.decorations = flag == "decorations";
    }
    mapgen_ = make_mapgen(kind, items_, ms);
    if (!mapgen_) {
        std::string kinds;
        for (const auto& k : mapgen_kinds()) kinds += (kinds.empty() ? "\"" : ", \"") + k + "\"";
        return Error("unknown map generator \"" + kind + "\" (setting mg_name); the kinds are " + kinds);
    }
    // Workers for the kinds that build chunks: "emerge_threads", by default
    // one less than the processor's cores; 0 builds on the game thread only.
    chunk_workers_.reset();
    if (mapgen_->chunked()) {
        const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
        const int threads =
            static_cast<int>(settings_.get_number("emerge_threads").value_or(std::min(cores - 1, 8)));
        if (threads > 0) chunk_workers_ = std::make_unique<ChunkWorkers>(std::min(threads, 64));
    }
    return {};
}

std::shared_ptr<const MapgenContent> Engine::mapgen_content_ptr() {
    mapgen_content();
    return mapgen_content_;
}

const MapgenContent& Engine::mapgen_content() {
    if (!mapgen_content_ || mapgen_content_revision_ != mapgen_registry_.revision() ||
        mapgen_content_items_ != items_.generation()) {
        mapgen_content_ = compile_mapgen_content(mapgen_registry_, items_, water_level_,
                                                 [this](const std::string& line) { log(LogLevel::error, line); });
        mapgen_content_revision_ = mapgen_registry_.revision();
        // id_of may hand out ids, which counts as a change of the items: read
        // the generation afterwards.
        mapgen_content_items_ = items_.generation();
    }
    return *mapgen_content_;
}

std::unique_ptr<MapBlock> Engine::generate_chunk_for(BlockPos bp) {
    const ChunkPos cp = chunk_of(bp);
    std::unique_ptr<ChunkVolume> chunk = chunk_workers_ ? chunk_workers_->wait_for(cp) : nullptr;
    if (!chunk) {
        chunk = std::make_unique<ChunkVolume>(cp);
        mapgen_->generate_chunk(*chunk, mapgen_content());
    }
    insert_chunk(*chunk, bp);
    return map_.unload_block(bp);
}

void Engine::insert_chunk(ChunkVolume& chunk, std::optional<BlockPos> wanted) {
    const ChunkPos cp = chunk.pos;
    generated_chunks_.insert(block_key(BlockPos{cp.x, cp.y, cp.z}));
    // Every block of the chunk that is neither loaded nor stored joins the
    // map; a stored block keeps what it has (a world is never generated over).
    const BlockPos first = chunk_first_block(cp);
    std::vector<BlockPos> added;
    for (int z = 0; z < CHUNK_BLOCKS; ++z)
        for (int y = 0; y < CHUNK_BLOCKS; ++y)
            for (int x = 0; x < CHUNK_BLOCKS; ++x) {
                const BlockPos b{first.x + x, first.y + y, first.z + z};
                if (map_.get_block(b) || map_.is_held_unloaded(b)) continue;
                if (!(wanted && b == *wanted)) {
                    bool generate = true;
                    if (auto stored = load_stored_block(b, generate)) {
                        map_.insert_block(std::move(stored));
                        light_old_block(b);
                        finish_deferred_nodes(b);
                        continue;
                    }
                    if (!generate) continue;   // damaged: stays "not loaded"
                }
                added.push_back(b);
            }
    auto insert = [&](BlockPos b) {
        auto block = std::make_unique<MapBlock>(b);
        chunk.copy_block(b, *block);
        block->set_modified(true);
        map_.insert_block(std::move(block));
    };
    // Light, then the hooks (whose changes the map lights as they come).
    auto sky = [&](NodePos minp, NodePos maxp) {
        std::vector<std::uint8_t> open;
        for (int z = minp.z; z <= maxp.z; ++z)
            for (int x = minp.x; x <= maxp.x; ++x) open.push_back(chunk.sky_above(x, z, maxp.y) ? 1 : 0);
        return open;
    };
    if (added.size() == static_cast<std::size_t>(CHUNK_BLOCKS * CHUNK_BLOCKS * CHUNK_BLOCKS)) {
        // The whole chunk is new: lit as one array, then joined to the map.
        const NodePos minp = chunk_minp(cp), maxp = chunk_maxp(cp);
        std::vector<std::uint8_t> open = sky(minp, maxp);
        for (int z = 0; z < CHUNK_SIZE; ++z)
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                const NodePos up{minp.x + x, maxp.y + 1, minp.z + z};
                const MapBlock* above = map_.get_block(block_containing(up));
                if (!above) continue;
                const MapNode n = above->get(node_index(up));
                open[z * CHUNK_SIZE + x] =
                    light_of(n.param1, LightBank::day) == LIGHT_SUN && map_.light_table()(n.content).sun;
            }
        lighting::light_volume(chunk.nodes, CHUNK_SIZE, CHUNK_SIZE, CHUNK_SIZE, open, map_.light_table());
        for (const BlockPos& b : added) insert(b);
        lighting::settle_box(map_, minp, maxp);
    } else {
        for (const BlockPos& b : added) insert(b);
        for (const BlockPos& b : added)
            lighting::light_box(map_, first_node(b), last_node(b), sky(first_node(b), last_node(b)));
    }
    // What earlier chunks' hooks set here while it was not yet loaded.
    for (const BlockPos& b : added) finish_deferred_nodes(b);
    if (mapgen_->runs_hooks() && game_->wants_generated_chunks()) {
        // The hooks reach only what is loaded: they cannot pull the
        // generator into a chain of neighbouring chunks. What they set beyond
        // it waits for its block (finish_deferred_nodes).
        const bool on_demand = map_.load_on_demand();
        map_.set_load_on_demand(false);
        const tolvane::Pos minp = chunk_minp(cp).to_pos(), maxp = chunk_maxp(cp).to_pos();
        const std::uint64_t seed = chunk_seed(map_seed_, cp);
        ++generation_hooks_running_;
        guarded("a map generation hook", [&] { game_->chunk_generated(minp, maxp, seed); });
        --generation_hooks_running_;
        map_.set_load_on_demand(on_demand);   // (set_node keeps the light sources listed)
    }
    // Liquid with room to flow (beside a cave's mouth, at the edge of what
    // was loaded) starts now; still water stays off the queue.
    // Inside the chunk the generator knows (caves it carved beside water);
    // on its faces and around it the map does.
    liquids_.wake(chunk.liquid_room, game_time_);
    liquids_.wake_box(chunk_minp(cp), chunk_maxp(cp), game_time_, chunk.decorated_with_liquid);
}

bool Engine::chunk_needs_generating(ChunkPos cp) {
    // Ground the database holds is read on the loader thread, not generated
    // again: a chunk is asked of the workers once every block of it is known
    // to be loaded, damaged or absent, and some are absent. (A chunk built
    // before its blocks were known would read them on the game thread when
    // it joins the map.)
    if (!world_store() || !storage_load_thread()) return true;
    const BlockPos first = chunk_first_block(cp);
    bool absent = false, waiting = false;
    for (int z = 0; z < CHUNK_BLOCKS; ++z)
        for (int y = 0; y < CHUNK_BLOCKS; ++y)
            for (int x = 0; x < CHUNK_BLOCKS; ++x) {
                const BlockPos b{first.x + x, first.y + y, first.z + z};
                if (map_.get_block(b) || map_.is_held_unloaded(b) || world_store()->is_corrupt(b)) continue;
                if (world_store()->known_absent(b)) absent = true;
                else waiting = request_stored_block(b) || waiting;
            }
    return absent && !waiting;
}

void Engine::emerge_step() {
    if (!chunk_workers_) return;
    for (auto& chunk : chunk_workers_->take_finished())
        if (!generated_chunks_.count(block_key(BlockPos{chunk->pos.x, chunk->pos.y, chunk->pos.z})))
            insert_chunk(*chunk, std::nullopt);
    // Ask for the chunks around each player ahead of need, nearest first.
    const int radius = std::clamp(static_cast<int>(settings_.get_number("emerge_radius").value_or(1)), 0, 4);
    const std::size_t most = static_cast<std::size_t>(2 * chunk_workers_->threads());
    for (const auto& name : player_names()) {
        auto player = objects_->get_player(name);
        if (!player) continue;
        const ChunkPos centre = chunk_of(block_of(player->get_pos()));
        for (int d = 0; d <= radius; ++d)
            for (int z = -d; z <= d; ++z)
                for (int y = -d; y <= d; ++y)
                    for (int x = -d; x <= d; ++x) {
                        if (std::max({std::abs(x), std::abs(y), std::abs(z)}) != d) continue;
                        if (chunk_workers_->pending() >= most) return;
                        const ChunkPos c{centre.x + x, centre.y + y, centre.z + z};
                        if (generated_chunks_.count(block_key(BlockPos{c.x, c.y, c.z}))) continue;
                        const BlockPos first = chunk_first_block(c);
                        if (map_.get_block({first.x + 2, first.y + 2, first.z + 2})) continue;   // loaded already
                        if (!chunk_needs_generating(c)) continue;
                        chunk_workers_->request(c, *mapgen_, mapgen_content_ptr());
                    }
    }
}

}  // namespace engine
