#include "engine/map/lighting.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/map/map.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The vector headers leave the unused lanes of some results undefined, which
// GCC 12 reports as uninitialised where they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define TOLVANE_ROW_WALK 1
#endif

namespace engine {

void LightTable::rebuild() {
    generation_ = ids_.generation();
    props_.assign(ids_.id_count(), LightProps{});
    for (content_t c = 0; c < props_.size(); ++c) {
        LightProps& p = props_[c];
        if (c == CONTENT_AIR) {
            p.carries = p.sun = true;
            continue;
        }
        const tolvane::ItemDef* def = ids_.node_def(c);
        if (!def) continue;
        p.sun = def->sunlight_propagates;
        p.carries = p.sun || def->paramtype == tolvane::ParamType::light;
        p.source = static_cast<std::uint8_t>(std::clamp(def->light_source, 0, LIGHT_MAX));
    }
}

namespace lighting {

namespace {

constexpr int kDirs[6][3] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
constexpr int kDown = 1;

// Node access over loaded blocks. The blocks of a window (those holding
// the changes and one more all round: a light of 14 reaches no further) are
// looked up once each and then indexed directly; anything beyond (sunlight
// taken away down a deep shaft, a box of several blocks) asks the map,
// remembering two blocks. Light is written without a revision per node: each
// block touched gets one new revision at the end.
class Access {
public:
    Access(Map& map, NodePos centre) : Access(map, block_containing(centre), block_containing(centre)) {}
    // The window spans the blocks lo..hi and one more all round; one too
    // large to index keeps the blocks around the middle.
    Access(Map& map, BlockPos lo, BlockPos hi) : map_(map) {
        constexpr long kMaxWindow = 4096;
        long sx = long{hi.x} - lo.x + 3, sy = long{hi.y} - lo.y + 3, sz = long{hi.z} - lo.z + 3;
        if (sx * sy * sz > kMaxWindow) {
            lo = hi = {lo.x + (hi.x - lo.x) / 2, lo.y + (hi.y - lo.y) / 2, lo.z + (hi.z - lo.z) / 2};
            sx = sy = sz = 3;
        }
        origin_ = {lo.x - 1, lo.y - 1, lo.z - 1};
        size_[0] = static_cast<unsigned>(sx);
        size_[1] = static_cast<unsigned>(sy);
        size_[2] = static_cast<unsigned>(sz);
        const std::size_t n = static_cast<std::size_t>(sx * sy * sz);
        if (n <= kSmall) {
            box_ = small_;
            looked_ = small_looked_;
        } else {
            big_.resize(n);
            big_looked_.assign(n, 0);
            box_ = big_.data();
            looked_ = big_looked_.data();
        }
    }
    ~Access() {
        for (MapBlock* b : touched_) b->bump_revision();
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    MapBlock* block(NodePos p) {
        const BlockPos bp = block_containing(p);
        const unsigned dx = static_cast<unsigned>(bp.x - origin_.x), dy = static_cast<unsigned>(bp.y - origin_.y),
                       dz = static_cast<unsigned>(bp.z - origin_.z);
        if (dx < size_[0] && dy < size_[1] && dz < size_[2]) {
            const unsigned k = (dz * size_[1] + dy) * size_[0] + dx;
            if (!looked_[k]) {
                // Blocks lie wholly inside or outside the node range.
                box_[k] = p.in_range() ? map_.get_block(bp) : nullptr;
                looked_[k] = 1;
            }
            return box_[k];
        }
        // Beyond the window the last two blocks found are remembered: walks
        // down a column or along a border alternate between them.
        if (have_[0] && bp == pos_[0]) return far_[0];
        if (have_[1] && bp == pos_[1]) {
            std::swap(pos_[0], pos_[1]);
            std::swap(far_[0], far_[1]);
            return far_[0];
        }
        if (!p.in_range()) return nullptr;
        pos_[1] = pos_[0];
        far_[1] = far_[0];
        have_[1] = have_[0];
        pos_[0] = bp;
        far_[0] = map_.get_block(bp);
        have_[0] = true;
        return far_[0];
    }
    bool get(NodePos p, MapNode& out) {
        MapBlock* b = block(p);
        if (!b) return false;
        out = b->get(node_index(p));
        return true;
    }
    // Writes the light of node i of b (read as n).
    void write(MapBlock* b, int i, MapNode n, LightBank bank, int light) {
        write(b, i, n, with_light(n.param1, bank, light));
    }
    void write(MapBlock* b, int i, MapNode n, std::uint8_t p1) {
        if (p1 == n.param1) return;
        b->set_param1_unrevised(i, p1);
        touch(b);
    }
    // Block b had light written without a revision.
    void touch(MapBlock* b) {
        if (last_touched_ == b) return;
        last_touched_ = b;
        if (std::find(touched_.begin(), touched_.end(), b) == touched_.end()) touched_.push_back(b);
    }
    void set_light(NodePos p, LightBank bank, int light) {
        MapBlock* b = block(p);
        if (!b) return;
        const int i = node_index(p);
        write(b, i, b->get(i), bank, light);
    }
    LightTable& props() { return map_.light_table(); }

private:
    static constexpr std::size_t kSmall = 27;

    Map& map_;
    BlockPos origin_;
    unsigned size_[3]{};
    MapBlock* small_[kSmall]{};
    unsigned char small_looked_[kSmall]{};
    std::vector<MapBlock*> big_;
    std::vector<unsigned char> big_looked_;
    MapBlock** box_ = nullptr;
    unsigned char* looked_ = nullptr;
    BlockPos pos_[2]{};
    MapBlock* far_[2]{};
    bool have_[2]{};
    std::vector<MapBlock*> touched_;
    MapBlock* last_touched_ = nullptr;
};

struct Lit {
    NodePos p;
    int light;
};

// A first-in first-out queue over a vector that is read from the front and
// only cleared when done, so its memory is reused from one update to the next.
template <class T>
struct Fifo {
    std::vector<T> items;
    std::size_t head = 0;
    bool empty() const { return head == items.size(); }
    T pop() { return items[head++]; }
    void push_back(T t) { items.push_back(t); }
    void clear() {
        items.clear();
        head = 0;
    }
    // A rare huge update (sunlight into a great cave) gives its memory back.
    void reuse() {
        constexpr std::size_t kKeep = 1 << 16;
        if (items.capacity() > kKeep) std::vector<T>().swap(items);
        clear();
    }
};
// Nodes darkened, with the light they had.
using Queue = Fifo<Lit>;
// A node to spread light from: when its turn comes it spreads what it holds
// (a solid node that glows: its own light), by day and by night at once.
struct Seed {
    Seed(NodePos at) : p(at) {}
    NodePos p;
};
using Seeds = Fifo<Seed>;

// The darkening queue node_changed reuses (one per thread: the map may be
// lit apart from the server thread).
Queue& reused_dark() {
    thread_local Queue q;
    q.reuse();
    return q;
}

// A step in each direction of kDirs inside a block, and across a face, where
// the index wraps to the far side of the next block.
constexpr int kStride[6] = {kBlockSize, -kBlockSize, 1, -1, kBlockSize * kBlockSize, -kBlockSize * kBlockSize};
constexpr int kWrap[6] = {NODES_PER_BLOCK / kBlockSize, -NODES_PER_BLOCK / kBlockSize, kBlockSize, -kBlockSize,
                          NODES_PER_BLOCK, -NODES_PER_BLOCK};

// The light work's own view of the blocks it walks. Each block the walk
// reaches gets a slot holding its node array and its six neighbouring blocks,
// each looked up the first time the walk crosses that face; a node is then a
// slot and an index, and a step to a neighbour an index add (or, across a
// face, the slot's neighbour). The spread's queue holds slot << 12 | index,
// and a node queued spreads what it holds when its turn comes: one raised
// twice before its turn spreads its brighter light once, and the later turn
// finds nothing darker; one darkened after it was queued (by another change
// of the same batch, or sunlight taken away further along) spreads what is
// left. Light is written without a revision per node: each block written
// gets one new revision when the walk is done.
class Flood {
public:
    explicit Flood(Map& map)
        : map_(map),
          dark_(store().dark),
          slots_(store().slots),
          known_(store().known),
          queue_(store().queue),
          rows_(store().rows) {
        dark_.clear();
        rows_.clear();
        slots_.clear();
        known_.clear();
        queue_.clear();
    }
    ~Flood() {
        for (const Slot& s : slots_)
            if (s.written) s.block->light_written();
        // A rare huge walk (sunlight into a great cave) gives its memory back.
        constexpr std::size_t kKeep = 1 << 16;
        if (queue_.capacity() > kKeep) std::vector<std::uint32_t>().swap(queue_);
        if (dark_.capacity() > kKeep) std::vector<Dark>().swap(dark_);
        if (rows_.capacity() > kKeep) std::vector<std::uint32_t>().swap(rows_);
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    void seed(NodePos p) {
        const std::int32_t s = slot_at(p);
        if (s >= 0) queue_.push_back(entry(s, node_index(p)));
    }

    // Raises what is darker than its neighbours allow, from the queued
    // nodes outward, by day and by night in one walk.
    void run(const LightTable::View& table);
    // Takes away, in one bank, the light that came from the nodes in `dark`
    // (already darkened, with the light they had); the nodes around lit from
    // elsewhere, and the sources met, are queued to spread back in.
    void darken(LightBank bank, Queue& dark, const LightTable::View& table);

private:
    static constexpr std::int32_t kUnknown = -2, kNotLoaded = -1;
    // The same walk a row of 16 nodes (along x) at a time; see run().
    void run_nodes(const LightTable::View& table);
#ifdef TOLVANE_ROW_WALK
    void run_rows(const LightTable::View& table);
    void queue_row(std::int32_t s, int r) {
        std::uint64_t& word = slots_[s].rows_queued[r >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (r & 63);
        if (word & bit) return;
        word |= bit;
        rows_.push_back(static_cast<std::uint32_t>(s) << 8 | static_cast<std::uint32_t>(r));
    }
    // Node j of slot t lies beyond the end of a row whose end node rose to
    // `from` (as the row walk's lanes): its row takes a turn that reads the
    // nodes beyond its ends when that raises it.
    void raise_end(std::int32_t t, int j, std::uint32_t from, const LightProps* kinds, std::size_t kind_count);
    void pull_end(std::int32_t t, int r) {
        slots_[t].pull_ends[r >> 6] |= std::uint64_t{1} << (r & 63);
        queue_row(t, r);
    }
    // The row beside row r of slot s in direction d (up, down, +z, -z):
    // false where its block is not loaded.
    bool row_step(std::int32_t s, int r, int d, std::int32_t& t, int& rr) {
        const int y = r & (kBlockSize - 1), z = r >> 4;
        switch (d) {
        case 0:
            if (y < kBlockSize - 1) return t = s, rr = r + 1, true;
            t = next(s, 0), rr = r - (kBlockSize - 1);
            break;
        case 1:
            if (y > 0) return t = s, rr = r - 1, true;
            t = next(s, 1), rr = r + (kBlockSize - 1);
            break;
        case 4:
            if (z < kBlockSize - 1) return t = s, rr = r + kBlockSize, true;
            t = next(s, 4), rr = r - kBlockSize * (kBlockSize - 1);
            break;
        default:
            if (z > 0) return t = s, rr = r - kBlockSize, true;
            t = next(s, 5), rr = r + kBlockSize * (kBlockSize - 1);
            break;
        }
        return t >= 0;
    }
#endif
    struct Slot {
        MapNode* nodes;
        MapBlock* block;
        BlockPos pos;
        std::int32_t next[6];   // the neighbouring block's slot per direction, kUnknown, kNotLoaded
        bool written;
        std::uint64_t rows_queued[4];   // the row walk's rows (z * 16 + y) waiting for their turn
        std::uint64_t pull_ends[4];     // rows whose next turn reads the nodes beyond their ends
    };
    struct Dark {
        std::uint32_t at;   // as queued: slot << 12 | index
        std::uint8_t light;
    };
    struct Store {
        std::vector<Dark> dark;
        std::vector<Slot> slots;
        std::unordered_map<std::uint64_t, std::int32_t> known;   // block key to slot (or kNotLoaded)
        std::vector<std::uint32_t> queue;
        std::vector<std::uint32_t> rows;
    };
    // One per thread: the map may be lit apart from the server thread.
    static Store& store() {
        thread_local Store s;
        return s;
    }
    static std::uint32_t entry(std::int32_t slot, int index) {
        return static_cast<std::uint32_t>(slot) << 12 | static_cast<std::uint32_t>(index);
    }

    // The slot of the block holding p, remembering the last one asked.
    std::int32_t slot_at(NodePos p) {
        const BlockPos bp = block_containing(p);
        if (!(have_last_ && bp == last_pos_)) {
            last_pos_ = bp;
            last_slot_ = p.in_range() ? slot_of(bp) : kNotLoaded;
            have_last_ = true;
        }
        return last_slot_;
    }
    std::int32_t slot_of(BlockPos bp) {
        const auto [it, added] = known_.try_emplace(block_key(bp), kNotLoaded);
        if (!added) return it->second;
        MapBlock* b = map_.get_block(bp);
        if (!b) return kNotLoaded;
        const auto s = static_cast<std::int32_t>(slots_.size());
        slots_.push_back(
            {b->light_work_nodes(), b, bp, {kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown}, false, {},
             {}});
        it->second = s;
        return s;
    }
    std::int32_t next(std::int32_t s, int d) {
        std::int32_t n = slots_[s].next[d];
        if (n != kUnknown) return n;
        const BlockPos at = slots_[s].pos;
        const BlockPos bp{at.x + kDirs[d][0], at.y + kDirs[d][1], at.z + kDirs[d][2]};
        // Blocks lie wholly inside or outside the node range.
        n = first_node(bp).in_range() ? slot_of(bp) : kNotLoaded;
        slots_[s].next[d] = n;
        return n;
    }

    // The neighbour of node i of slot s in direction d: false where its
    // block is not loaded.
    bool step(std::int32_t s, int i, int d, std::int32_t& t, int& j) {
        const int c = d < 2 ? (i >> 4) & (kBlockSize - 1) : d < 4 ? i & (kBlockSize - 1) : i >> 8;
        const bool crosses = (d & 1) ? c == 0 : c == kBlockSize - 1;
        if (!crosses) {
            t = s;
            j = i + kStride[d];
            return true;
        }
        t = next(s, d);
        j = i + kStride[d] - kWrap[d];
        return t >= 0;
    }

    Map& map_;
    std::vector<Dark>& dark_;
    std::vector<Slot>& slots_;
    std::unordered_map<std::uint64_t, std::int32_t>& known_;
    std::vector<std::uint32_t>& queue_;
    std::vector<std::uint32_t>& rows_;
    BlockPos last_pos_{};
    std::int32_t last_slot_ = kNotLoaded;
    bool have_last_ = false;
};

std::atomic<bool> row_walk_on{true};

#ifdef TOLVANE_ROW_WALK
bool row_walk_supported() {
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return supported;
}
#endif

void Flood::run(const LightTable::View& table) {
#ifdef TOLVANE_ROW_WALK
    if (row_walk_on.load(std::memory_order_relaxed) && row_walk_supported()) {
        run_rows(table);
        return;
    }
#endif
    run_nodes(table);
}

#ifdef TOLVANE_ROW_WALK
namespace {

// A row of 16 nodes in the lanes of a vector: each lane the day light in
// its low byte and the night light in its third, so that both banks are
// raised by byte-wise maximum and saturating subtraction at once. A node
// that holds no light shows what it gives (a glowing solid node its
// source, by day and by night; any other nothing).
struct RowLight {
    __m512i raw;      // the nodes as stored
    __m512i light;
    __mmask16 carries;
    __mmask16 sun;
};

__attribute__((target("avx512f,avx512bw"))) inline __m512i row_channels(__m512i raw) {
    // param1 is the third byte of a node: day in its low four bits, night in its high four.
    return _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(raw, 16), _mm512_set1_epi32(0x0F)),
                           _mm512_and_si512(_mm512_srli_epi32(raw, 4), _mm512_set1_epi32(0x0F0000)));
}

__attribute__((target("avx512f,avx512bw"))) inline RowLight row_light(const MapNode* row, const LightProps* kinds,
                                                                          std::size_t kind_count) {
    static constexpr LightProps kNone{};
    RowLight out;
    out.raw = _mm512_loadu_si512(row);
    const __m512i content = _mm512_and_si512(out.raw, _mm512_set1_epi32(0xFFFF));
    const content_t first = row[0].content;
    if (_mm512_cmpeq_epi32_mask(content, _mm512_set1_epi32(first)) == 0xFFFF) {
        // A row of one kind (air above a forest, its floor): one lookup.
        const LightProps& p = first < kind_count ? kinds[first] : kNone;
        if (p.carries) {
            out.light = row_channels(out.raw);
            out.carries = 0xFFFF;
            out.sun = p.sun ? 0xFFFF : 0;
        } else {
            out.light = _mm512_set1_epi32(static_cast<int>(p.source * 0x10001u));
            out.carries = out.sun = 0;
        }
        return out;
    }
    alignas(64) std::uint32_t given[kBlockSize];
    unsigned carries = 0, sun = 0;
    for (int x = 0; x < kBlockSize; ++x) {
        const content_t c = row[x].content;
        const LightProps& p = c < kind_count ? kinds[c] : kNone;
        carries |= unsigned{p.carries} << x;
        sun |= unsigned{p.sun} << x;
        given[x] = p.source * 0x10001u;
    }
    out.carries = static_cast<__mmask16>(carries);
    out.sun = static_cast<__mmask16>(sun);
    out.light = _mm512_mask_mov_epi32(_mm512_load_si512(given), out.carries, row_channels(out.raw));
    return out;
}

// What one node gives (as row_light's lanes) and whether it holds light.
inline std::uint32_t node_light(MapNode n, const LightProps* kinds, std::size_t kind_count, bool& carries) {
    static constexpr LightProps kNone{};
    const LightProps& p = n.content < kind_count ? kinds[n.content] : kNone;
    carries = p.carries;
    if (!p.carries) return p.source * 0x10001u;
    return (n.param1 & 0x0Fu) | (static_cast<std::uint32_t>(n.param1 >> 4) << 16);
}

// v, its lanes in `lanes` raised to what `from` gives them at `less` more.
__attribute__((target("avx512f,avx512bw"))) inline __m512i take_along(__m512i v, unsigned lanes, __m512i from,
                                                                          __m512i less) {
    return _mm512_mask_mov_epi32(v, static_cast<__mmask16>(lanes), _mm512_max_epu8(v, _mm512_subs_epu8(from, less)));
}

}  // namespace

void Flood::raise_end(std::int32_t t, int j, std::uint32_t from, const LightProps* kinds, std::size_t kind_count) {
    if (t < 0) return;
    bool carries;
    const std::uint32_t held = node_light(slots_[t].nodes[j], kinds, kind_count, carries);
    const std::uint32_t day = from & 0xFF, night = from >> 16;
    if (carries && ((day > 1 && day - 1 > (held & 0xFF)) || (night > 1 && night - 1 > (held >> 16))))
        pull_end(t, j >> 4);
}

namespace {

// Whether giving `give` (one lane per node, both banks) raises any lane of b.
__attribute__((target("avx512f,avx512bw"))) inline bool raises(__m512i give, const RowLight& b) {
    return (_mm512_cmpneq_epi32_mask(_mm512_max_epu8(give, b.light), b.light) & b.carries) != 0;
}

}  // namespace

// The walk of run_nodes, a row of 16 nodes along x at a time: a row's turn
// takes what its four neighbouring rows (above, below, +z, -z) and the two
// nodes beyond its ends give, and then lets the light run along the row
// both ways (in four doubling steps, stopped by nodes that hold no light);
// a row that rose queues those of its neighbours it would raise. What each
// node ends with is what the node walk gives: the same rules until nothing
// rises.
__attribute__((target("avx512f,avx512bw"))) void Flood::run_rows(const LightTable::View& table) {
    const LightProps* const kinds = table.known();
    const std::size_t kind_count = table.known_count();
    // A queued node spreads what it holds: its row and the rows around it
    // take their turns.
    for (const std::uint32_t e : queue_) {
        const auto s = static_cast<std::int32_t>(e >> 12);
        const int i = static_cast<int>(e & (NODES_PER_BLOCK - 1));
        const int r = i >> 4, x = i & (kBlockSize - 1);
        queue_row(s, r);
        for (const int d : {0, 1, 4, 5}) {
            std::int32_t t;
            int rr;
            if (row_step(s, r, d, t, rr)) queue_row(t, rr);
        }
        if (x == 0 || x == kBlockSize - 1) {
            const std::int32_t t = next(s, x == 0 ? 3 : 2);
            if (t >= 0) pull_end(t, r);
        }
    }
    queue_.clear();
    const __m512i zero = _mm512_setzero_si512();
    const __m512i one = _mm512_set1_epi32(0x10001);
    const __m512i day_mask = _mm512_set1_epi32(0xFF);
    const __m512i sun = _mm512_set1_epi32(LIGHT_SUN);
    // Each lane's x (and 15 - x) in both banks' bytes.
    const __m512i iota = _mm512_mullo_epi32(
        _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), _mm512_set1_epi32(0x10001));
    const __m512i iota_back = _mm512_sub_epi8(_mm512_set1_epi32(15 * 0x10001), iota);
    static constexpr int kRowDirs[4] = {0, 1, 4, 5};
    for (std::size_t head = 0; head < rows_.size(); ++head) {
        const std::uint32_t e = rows_[head];
        const auto s = static_cast<std::int32_t>(e >> 8);
        const int r = static_cast<int>(e & 0xFF);
        slots_[s].rows_queued[r >> 6] &= ~(std::uint64_t{1} << (r & 63));
        MapNode* const row = slots_[s].nodes + r * kBlockSize;
        const RowLight me = row_light(row, kinds, kind_count);
        if (!me.carries) continue;
        // What the rows around give.
        RowLight around[4];
        std::int32_t at[4];
        int rows_at[4];
        __m512i got = zero;
        for (int k = 0; k < 4; ++k) {
            if (!row_step(s, r, kRowDirs[k], at[k], rows_at[k])) {
                at[k] = -1;
                continue;
            }
            around[k] = row_light(slots_[at[k]].nodes + rows_at[k] * kBlockSize, kinds, kind_count);
            got = _mm512_max_epu8(got, _mm512_subs_epu8(around[k].light, one));
            if (k == 0) {
                // Sunlight straight down into the nodes that let it through.
                const __mmask16 lit =
                    _mm512_cmpeq_epi32_mask(_mm512_and_si512(around[0].light, day_mask), sun) & me.sun;
                got = _mm512_mask_or_epi32(got, lit, got, sun);
            }
        }
        // And the nodes beyond the row's two ends, on the turns after one
        // of them rose (see raise_end): other turns leave them unread.
        std::uint64_t& pull = slots_[s].pull_ends[r >> 6];
        const std::uint64_t pull_bit = std::uint64_t{1} << (r & 63);
        if (pull & pull_bit) {
            pull &= ~pull_bit;
            const std::int32_t west = next(s, 3), east = next(s, 2);
            bool carries;
            std::uint32_t west_light = 0, east_light = 0;
            if (west >= 0)
                west_light =
                    node_light(slots_[west].nodes[r * kBlockSize + kBlockSize - 1], kinds, kind_count, carries);
            if (east >= 0) east_light = node_light(slots_[east].nodes[r * kBlockSize], kinds, kind_count, carries);
            __m512i ends = _mm512_mask_set1_epi32(zero, 0x0001, static_cast<int>(west_light));
            ends = _mm512_mask_set1_epi32(ends, 0x8000, static_cast<int>(east_light));
            got = _mm512_max_epu8(got, _mm512_subs_epu8(ends, one));
        }
        __m512i w = _mm512_mask_mov_epi32(me.light, me.carries, _mm512_max_epu8(me.light, got));
        // Along the row: each node takes the brightest of the row less the
        // distance to it, where every node between holds light. Towards +x
        // and towards -x apart (both from the row as it stands), in four
        // doubling steps each.
        const unsigned c = me.carries;
        if (c == 0xFFFF) {
            // Nothing in the way (a row of air): the greatest of light + x
            // before each node, less its x, and of light - x after it.
            const __m512i up = _mm512_add_epi8(w, iota), down = _mm512_add_epi8(w, iota_back);
            __m512i l = up, rr = down;
            l = _mm512_max_epu8(l, _mm512_alignr_epi32(l, zero, 15));
            rr = _mm512_max_epu8(rr, _mm512_alignr_epi32(zero, rr, 1));
            l = _mm512_max_epu8(l, _mm512_alignr_epi32(l, zero, 14));
            rr = _mm512_max_epu8(rr, _mm512_alignr_epi32(zero, rr, 2));
            l = _mm512_max_epu8(l, _mm512_alignr_epi32(l, zero, 12));
            rr = _mm512_max_epu8(rr, _mm512_alignr_epi32(zero, rr, 4));
            l = _mm512_max_epu8(l, _mm512_alignr_epi32(l, zero, 8));
            rr = _mm512_max_epu8(rr, _mm512_alignr_epi32(zero, rr, 8));
            w = _mm512_max_epu8(_mm512_sub_epi8(l, iota), _mm512_sub_epi8(rr, iota_back));
        } else {
            // Lane i takes lane i - k (or i + k) less k where the k nodes up
            // to it all hold light.
            const unsigned l2 = c & (c << 1), l4 = l2 & (l2 << 2), l8 = l4 & (l4 << 4);
            const unsigned r2 = c & (c >> 1), r4 = r2 & (r2 >> 2), r8 = r4 & (r4 >> 4);
            const __m512i two = _mm512_set1_epi32(0x20002), four = _mm512_set1_epi32(0x40004),
                          eight = _mm512_set1_epi32(0x80008);
            __m512i l = w, rr = w;
            l = take_along(l, c, _mm512_alignr_epi32(l, zero, 15), one);
            rr = take_along(rr, c, _mm512_alignr_epi32(zero, rr, 1), one);
            l = take_along(l, l2, _mm512_alignr_epi32(l, zero, 14), two);
            rr = take_along(rr, r2, _mm512_alignr_epi32(zero, rr, 2), two);
            l = take_along(l, l4, _mm512_alignr_epi32(l, zero, 12), four);
            rr = take_along(rr, r4, _mm512_alignr_epi32(zero, rr, 4), four);
            l = take_along(l, l8, _mm512_alignr_epi32(l, zero, 8), eight);
            rr = take_along(rr, r8, _mm512_alignr_epi32(zero, rr, 8), eight);
            w = _mm512_max_epu8(l, rr);
        }
        const __mmask16 rose = _mm512_cmpneq_epi32_mask(w, me.light) & me.carries;
        if (!rose) continue;
        // param1 back into the nodes that rose.
        const __m512i p1 = _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(w, _mm512_set1_epi32(0x0F)), 16),
                                           _mm512_slli_epi32(_mm512_and_si512(w, _mm512_set1_epi32(0x0F0000)), 4));
        _mm512_mask_storeu_epi32(row, rose,
                                 _mm512_or_si512(_mm512_and_si512(me.raw, _mm512_set1_epi32(~0x00FF0000)), p1));
        slots_[s].written = true;
        // The rows around that what rose would raise.
        const __m512i give = _mm512_maskz_mov_epi32(rose, _mm512_subs_epu8(w, one));
        for (int k = 0; k < 4; ++k) {
            if (at[k] < 0) continue;
            __m512i g = give;
            if (k == 1) {
                const __mmask16 lit =
                    _mm512_cmpeq_epi32_mask(_mm512_and_si512(w, day_mask), sun) & rose & around[1].sun;
                g = _mm512_mask_or_epi32(g, lit, g, sun);
            }
            if (raises(g, around[k])) queue_row(at[k], rows_at[k]);
        }
        if (rose & 0x0001)
            raise_end(next(s, 3), r * kBlockSize + kBlockSize - 1, static_cast<std::uint32_t>(_mm512_cvtsi512_si32(w)),
                      kinds, kind_count);
        if (rose & 0x8000)
            raise_end(next(s, 2), r * kBlockSize,
                      static_cast<std::uint32_t>(_mm_extract_epi32(_mm512_extracti32x4_epi32(w, 3), 3)), kinds,
                      kind_count);
    }
    rows_.clear();
}
#endif

void Flood::run_nodes(const LightTable::View& table) {
    // The queue is written ahead of its end: each turn makes room for the
    // six nodes it may add, and a node is added by moving the end past it,
    // so whether a neighbour was raised costs no branch.
    std::size_t tail = queue_.size();
    // Every node the walk raises is queued (one raised only to 1 too: its
    // turn gives nothing), so the blocks it wrote are those of the nodes it
    // takes after the seeds.
    const std::size_t seeded = tail;
    // The table read directly: asking it about an id it lacks could rebuild
    // it, a call that would keep the walk's state out of registers.
    const LightProps* const kinds = table.known();
    const std::size_t kind_count = table.known_count();
    static constexpr LightProps kNone{};
    auto props = [&](content_t c) -> const LightProps& { return c < kind_count ? kinds[c] : kNone; };
    for (std::size_t head = 0; head < tail; ++head) {
        if (queue_.size() < tail + 6) queue_.resize(std::max<std::size_t>(2 * queue_.size(), tail + 64));
        std::uint32_t* const out = queue_.data();
        const std::uint32_t e = out[head];
        const auto s = static_cast<std::int32_t>(e >> 12);
        const int i = static_cast<int>(e & (NODES_PER_BLOCK - 1));
        MapNode* const nodes = slots_[s].nodes;
        if (head >= seeded) slots_[s].written = true;
        const MapNode here = nodes[i];
        const LightProps& hp = props(here.content);
        // A solid node that glows gives its own light by day and by night.
        const int day = hp.carries ? here.param1 & 0x0F : hp.source;
        const int night = hp.carries ? here.param1 >> 4 : hp.source;
        // A light of 1 gives its neighbours nothing.
        if (day <= 1 && night <= 1) continue;
        // What it gives each neighbour: one less by day and by night, and
        // sunlight straight down to a node that lets the sun through.
        const unsigned give_d = static_cast<unsigned>(std::max(day - 1, 0));
        const unsigned give_n = static_cast<unsigned>(std::max(night - 1, 0)) << 4;
        const unsigned give_down = day == LIGHT_SUN ? LIGHT_SUN : give_d;
        // Raises node j of slot t (from above when `down`) to what this node
        // gives it. Raised or not, a node that holds light is written back
        // and queued ahead of the end, which moves past it only when it was
        // raised: no branch on the outcome.
        auto raise = [&](std::int32_t t, MapNode* tn, int j, bool down) {
            MapNode& m = tn[j];
            const LightProps& mp = props(m.content);
            if (!mp.carries) return;
            const unsigned gd = (down && mp.sun) ? give_down : give_d;
            const unsigned old = m.param1;
            const unsigned now = std::max(old & 0x0Fu, gd) | std::max(old & 0xF0u, give_n);
            m.param1 = static_cast<std::uint8_t>(now);
            out[tail] = entry(t, j);
            tail += now != old;
        };
        const unsigned lx = static_cast<unsigned>(i & (kBlockSize - 1)),
                       ly = static_cast<unsigned>((i >> 4) & (kBlockSize - 1)), lz = static_cast<unsigned>(i >> 8);
        // Away from the block's faces every neighbour is in the block: the
        // common case, taken without looking at the faces.
        if (lx - 1 < kBlockSize - 2 && ly - 1 < kBlockSize - 2 && lz - 1 < kBlockSize - 2) {
            raise(s, nodes, i + kStride[0], false);
            raise(s, nodes, i + kStride[1], true);
            raise(s, nodes, i + kStride[2], false);
            raise(s, nodes, i + kStride[3], false);
            raise(s, nodes, i + kStride[4], false);
            raise(s, nodes, i + kStride[5], false);
            continue;
        }
        const unsigned local[6] = {ly, ly, lx, lx, lz, lz};
        for (int d = 0; d < 6; ++d) {
            const bool crosses = (d & 1) ? local[d] == 0 : local[d] == kBlockSize - 1;
            if (!crosses) {
                raise(s, nodes, i + kStride[d], d == kDown);
                continue;
            }
            const std::int32_t t = next(s, d);
            if (t < 0) continue;
            raise(t, slots_[t].nodes, i + kStride[d] - kWrap[d], d == kDown);
        }
    }
    queue_.clear();
}

void Flood::darken(LightBank bank, Queue& dark, const LightTable::View& table) {
    while (!dark.empty()) {
        const Lit q = dark.pop();
        const std::int32_t s = slot_at(q.p);
        if (s >= 0) dark_.push_back({entry(s, node_index(q.p)), static_cast<std::uint8_t>(q.light)});
    }
    const int shift = bank == LightBank::day ? 0 : 4;
    const unsigned mask = 0x0Fu << shift;
    for (std::size_t head = 0; head < dark_.size(); ++head) {
        const Dark q = dark_[head];
        const auto s = static_cast<std::int32_t>(q.at >> 12);
        const int i = static_cast<int>(q.at & (NODES_PER_BLOCK - 1));
        for (int d = 0; d < 6; ++d) {
            std::int32_t t;
            int j;
            if (!step(s, i, d, t, j)) continue;
            MapNode& m = slots_[t].nodes[j];
            const LightProps& lp = table(m.content);
            const int l = lp.carries ? static_cast<int>((m.param1 & mask) >> shift) : 0;
            if (lp.source > 0) queue_.push_back(entry(t, j));
            if (l == 0) continue;
            const bool fed =
                l < q.light || (bank == LightBank::day && d == kDown && q.light == LIGHT_SUN && l == LIGHT_SUN);
            if (!fed) {
                queue_.push_back(entry(t, j));
                continue;
            }
            const auto now =
                static_cast<std::uint8_t>((m.param1 & ~mask) | (static_cast<unsigned>(lp.source) << shift));
            if (now != m.param1) {
                m.param1 = now;
                slots_[t].written = true;
            }
            dark_.push_back({entry(t, j), static_cast<std::uint8_t>(l)});
        }
    }
    dark_.clear();
}

// Darkens from `dark` by day, then spreads from `seeds` and from what the
// darkening left lit around it.
void darken_then_spread(Map& map, Queue& dark, Seeds& seeds) {
    const LightTable::View props = map.light_table().view();
    Flood flood(map);
    while (!seeds.empty()) flood.seed(seeds.pop().p);
    flood.darken(LightBank::day, dark, props);
    flood.run(props);
}

// The changes of a batch, with what each node needs.
enum class Kind : std::uint8_t {
    gone,    // its block left the map
    same,    // gives, holds and passes light as before
    changed
};

}  // namespace

void set_row_walk(bool on) { row_walk_on.store(on, std::memory_order_relaxed); }

bool may_change_light(LightTable& props, MapNode before, MapNode after) {
    if (before.content == after.content) return props(after.content).carries && before.param1 != after.param1;
    const LightProps was = props(before.content), now = props(after.content);
    if (was.carries == now.carries && was.sun == now.sun && was.source == now.source)
        return now.carries && before.param1 != after.param1;
    return true;
}

void node_changed(Map& map, NodePos p, MapNode before, MapNode after) {
    (void)after;   // the map holds it
    const Change one{p, before};
    nodes_changed(map, &one, 1);
}

void nodes_changed(Map& map, const Change* changes, std::size_t count) {
    if (count == 0) return;
    BlockPos lo = block_containing(changes[0].p), hi = lo;
    for (std::size_t i = 1; i < count; ++i) {
        const BlockPos bp = block_containing(changes[i].p);
        lo = {std::min(lo.x, bp.x), std::min(lo.y, bp.y), std::min(lo.z, bp.z)};
        hi = {std::max(hi.x, bp.x), std::max(hi.y, bp.y), std::max(hi.z, bp.z)};
    }
    Access a(map, lo, hi);
    LightTable& props = a.props();
    thread_local std::vector<Kind> kinds;
    thread_local std::vector<char> slow;
    kinds.assign(count, Kind::gone);
    slow.assign(count, 0);
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Change& c = changes[i];
        MapNode after;
        if (!a.get(c.p, after)) continue;
        const LightProps was = props(c.before.content), now = props(after.content);
        if (was.carries == now.carries && was.sun == now.sun && was.source == now.source) {
            // The same light as before; a node that carries light keeps it.
            kinds[i] = Kind::same;
            if (now.carries && after.param1 != c.before.param1) {
                a.set_light(c.p, LightBank::day, light_of(c.before.param1, LightBank::day));
                a.set_light(c.p, LightBank::night, light_of(c.before.param1, LightBank::night));
            }
            continue;
        }
        kinds[i] = Kind::changed;
        any = true;
    }
    if (!any) return;
    Queue& dark = reused_dark();
    const LightTable::View view = props.view();
    Flood relight(map);
    // Every change first takes away what it gave; all of them together are
    // one darkening per bank and then one spread, so changes side by side
    // share the work.
    for (const LightBank bank : {LightBank::day, LightBank::night}) {
        dark.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (kinds[i] != Kind::changed) continue;
            const Change& c = changes[i];
            MapNode after;
            a.get(c.p, after);
            const LightProps was = props(c.before.content), now = props(after.content);
            slow[i] = 0;
            // Only the source changed, in a node that carries light both
            // before and after: light never falls where a source grows, so
            // spreading from the node is enough; and a source that shrank
            // where brighter light shines in from elsewhere (a flame in
            // sunlight) lit nothing.
            if (was.carries && now.carries && was.sun == now.sun) {
                const int held = light_of(c.before.param1, bank);
                if (held >= was.source && (now.source > was.source || held > was.source)) {
                    const int light = std::max<int>(held, now.source);
                    a.set_light(c.p, bank, light);
                    if (light > held) relight.seed(c.p);
                    continue;
                }
            }
            slow[i] = 1;
            const int old = was.carries ? light_of(c.before.param1, bank) : was.source;
            if (now.carries) a.set_light(c.p, bank, 0);
            if (old > 0) dark.push_back({c.p, old});
        }
        relight.darken(bank, dark, view);
        // What shines into each changed node again, and what it gives itself.
        for (std::size_t i = 0; i < count; ++i) {
            if (!slow[i]) continue;
            const NodePos p = changes[i].p;
            MapNode after;
            a.get(p, after);
            const LightProps now = props(after.content);
            if (now.source > 0) {
                if (now.carries) a.set_light(p, bank, now.source);
                relight.seed(p);
            }
            if (!now.carries) continue;
            for (int d = 0; d < 6; ++d) {
                const NodePos n{p.x + kDirs[d][0], p.y + kDirs[d][1], p.z + kDirs[d][2]};
                MapNode node;
                if (!a.get(n, node) || !props(node.content).carries) continue;
                const int l = light_of(node.param1, bank);
                if (l > 0) relight.seed(n);
            }
            if (bank == LightBank::day && now.sun) {
                MapNode above;
                const NodePos up{p.x, p.y + 1, p.z};
                const bool open = a.get(up, above) && light_of(above.param1, bank) == LIGHT_SUN &&
                                  props(above.content).sun;
                if (open) {
                    a.set_light(p, bank, LIGHT_SUN);
                    relight.seed(p);
                }
            }
        }
    }
    relight.run(view);
}

void light_box(Map& map, NodePos minp, NodePos maxp, const std::vector<std::uint8_t>& sky_above) {
    map.flush_light();
    Access a(map, {(minp.x + maxp.x) / 2, (minp.y + maxp.y) / 2, (minp.z + maxp.z) / 2});
    LightTable& props = a.props();
    const int width = maxp.x - minp.x + 1;
    Seeds seeds;
    // Top down per column: sunlight while nothing stops it, sources, dark.
    for (int z = minp.z; z <= maxp.z; ++z)
        for (int x = minp.x; x <= maxp.x; ++x) {
            // The loaded node above decides; where there is none, the
            // generator's guess (open sky when it has none).
            bool sun;
            MapNode above;
            if (a.get({x, maxp.y + 1, z}, above))
                sun = light_of(above.param1, LightBank::day) == LIGHT_SUN && props(above.content).sun;
            else
                sun = sky_above.empty() || sky_above[static_cast<std::size_t>(z - minp.z) * width + (x - minp.x)] != 0;
            for (int y = maxp.y; y >= minp.y; --y) {
                const NodePos p{x, y, z};
                MapBlock* b = a.block(p);
                if (!b) {
                    sun = false;
                    continue;
                }
                const int i = node_index(p);
                MapNode n = b->get(i);
                const LightProps& lp = props(n.content);
                if (!lp.sun) sun = false;
                if (lp.carries) {
                    const int d = std::max<int>(sun ? LIGHT_SUN : 0, lp.source);
                    const std::uint8_t p1 = with_light(with_light(n.param1, LightBank::day, d), LightBank::night, lp.source);
                    if (p1 != n.param1) {
                        n.param1 = p1;
                        b->set(i, n);
                    }
                }
                if (lp.source > 0) seeds.push_back(p);
            }
        }
    // Spread from the sunlit nodes that border darker ones, and from the
    // loaded nodes around the box.
    for (int z = minp.z - 1; z <= maxp.z + 1; ++z)
        for (int y = minp.y - 1; y <= maxp.y + 1; ++y)
            for (int x = minp.x - 1; x <= maxp.x + 1; ++x) {
                const bool outside = x < minp.x || x > maxp.x || y < minp.y || y > maxp.y || z < minp.z || z > maxp.z;
                const NodePos p{x, y, z};
                MapNode n;
                if (!a.get(p, n)) continue;
                const LightProps& lp = props(n.content);
                if (!lp.carries) continue;
                const int dl = light_of(n.param1, LightBank::day), nl = light_of(n.param1, LightBank::night);
                if (outside) {
                    if (dl > 1 || nl > 1) seeds.push_back(p);
                    continue;
                }
                if (dl != LIGHT_SUN) continue;
                bool darker = false;
                for (int d = 0; d < 6 && !darker; ++d) {
                    MapNode m;
                    if (!a.get({x + kDirs[d][0], y + kDirs[d][1], z + kDirs[d][2]}, m)) continue;
                    const LightProps& mp = props(m.content);
                    darker = mp.carries && light_of(m.param1, LightBank::day) < LIGHT_SUN - 1;
                }
                if (darker) seeds.push_back(p);
            }
    // Sunlight below the box that the box now shades.
    Queue dark;
    for (int z = minp.z; z <= maxp.z; ++z)
        for (int x = minp.x; x <= maxp.x; ++x) {
            MapNode bottom, below;
            const NodePos under{x, minp.y - 1, z};
            if (!a.get(under, below) || !a.get({x, minp.y, z}, bottom)) continue;
            if (light_of(below.param1, LightBank::day) != LIGHT_SUN) continue;
            if (light_of(bottom.param1, LightBank::day) == LIGHT_SUN && props(bottom.content).sun) continue;
            a.set_light(under, LightBank::day, props(below.content).source);
            dark.push_back({under, LIGHT_SUN});
        }
    darken_then_spread(map, dark, seeds);
}

void light_volume(std::vector<MapNode>& nodes, int sx, int sy, int sz, const std::vector<std::uint8_t>& sky_top,
                  LightTable& props) {
    const std::size_t row = static_cast<std::size_t>(sx), layer = row * sy;
    struct Item {
        std::uint32_t index;
        std::uint8_t light;
    };
    std::vector<Item> day, night;
    for (int z = 0; z < sz; ++z)
        for (int x = 0; x < sx; ++x) {
            bool sun = sky_top.empty() || sky_top[static_cast<std::size_t>(z) * sx + x] != 0;
            for (int y = sy - 1; y >= 0; --y) {
                const std::size_t i = z * layer + y * row + x;
                MapNode& n = nodes[i];
                const LightProps& lp = props(n.content);
                if (!lp.sun) sun = false;
                if (!lp.carries) {
                    // A solid node that glows holds no light but gives its
                    // own to its neighbours, by day and by night.
                    if (lp.source > 0) {
                        day.push_back({static_cast<std::uint32_t>(i), lp.source});
                        night.push_back({static_cast<std::uint32_t>(i), lp.source});
                    }
                    continue;
                }
                const int d = std::max<int>(sun ? LIGHT_SUN : 0, lp.source);
                n.param1 = with_light(with_light(n.param1, LightBank::day, d), LightBank::night, lp.source);
                if (lp.source > 0) night.push_back({static_cast<std::uint32_t>(i), lp.source});
            }
        }
    // Sunlit nodes beside darker ones, and sources, spread.
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x) {
                const std::size_t i = z * layer + y * row + x;
                const MapNode& n = nodes[i];
                const int l = light_of(n.param1, LightBank::day);
                if (l < 2 || !props(n.content).carries) continue;
                // The light first: beside sunlit air most neighbours are as
                // bright, and that test needs no lookup of the node's kind.
                auto darker = [&](std::size_t j) {
                    return light_of(nodes[j].param1, LightBank::day) < l - 1 && props(nodes[j].content).carries;
                };
                if ((x > 0 && darker(i - 1)) || (x + 1 < sx && darker(i + 1)) || (y > 0 && darker(i - row)) ||
                    (y + 1 < sy && darker(i + row)) || (z > 0 && darker(i - layer)) || (z + 1 < sz && darker(i + layer)))
                    day.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(l)});
            }
    for (const LightBank bank : {LightBank::day, LightBank::night}) {
        std::vector<Item>& queue = bank == LightBank::day ? day : night;
        for (std::size_t k = 0; k < queue.size(); ++k) {
            const Item q = queue[k];
            const int x = static_cast<int>(q.index % row), y = static_cast<int>((q.index / row) % sy),
                      z = static_cast<int>(q.index / layer);
            auto visit = [&](std::size_t j, bool down) {
                MapNode& m = nodes[j];
                const LightProps& mp = props(m.content);
                if (!mp.carries) return;
                const int cand =
                    (bank == LightBank::day && q.light == LIGHT_SUN && down && mp.sun) ? LIGHT_SUN : q.light - 1;
                if (cand <= light_of(m.param1, bank)) return;
                m.param1 = with_light(m.param1, bank, cand);
                queue.push_back({static_cast<std::uint32_t>(j), static_cast<std::uint8_t>(cand)});
            };
            if (q.light <= 1) continue;
            if (x > 0) visit(q.index - 1, false);
            if (x + 1 < sx) visit(q.index + 1, false);
            if (y > 0) visit(q.index - row, true);
            if (y + 1 < sy) visit(q.index + row, false);
            if (z > 0) visit(q.index - layer, false);
            if (z + 1 < sz) visit(q.index + layer, false);
        }
    }
}

void settle_box(Map& map, NodePos minp, NodePos maxp) {
    map.flush_light();
    Access a(map, {(minp.x + maxp.x) / 2, (minp.y + maxp.y) / 2, (minp.z + maxp.z) / 2});
    LightTable& props = a.props();
    Seeds seeds;
    Queue dark;
    // Each face, from both sides: the brighter side spreads into the other.
    auto pair = [&](NodePos in, NodePos out) {
        MapNode ni, no;
        if (!a.get(out, no) || !a.get(in, ni)) return;
        const LightProps pi = props(ni.content);
        const LightProps po = props(no.content);
        for (const LightBank bank : {LightBank::day, LightBank::night}) {
            const int li = pi.carries ? light_of(ni.param1, bank) : 0;
            const int lo = po.carries ? light_of(no.param1, bank) : 0;
            if (li > lo + 1 && po.carries) seeds.push_back(in);
            if (lo > li + 1 && pi.carries) seeds.push_back(out);
            // Sunlight straight down across the face.
            if (bank == LightBank::day && out.y > in.y && lo == LIGHT_SUN && po.sun && pi.sun && li < LIGHT_SUN)
                seeds.push_back(out);
            if (bank == LightBank::day && out.y < in.y && li == LIGHT_SUN && pi.sun && po.sun && lo < LIGHT_SUN)
                seeds.push_back(in);
        }
    };
    // A face with nothing loaded beyond it is skipped whole.
    auto loaded_beyond = [&](NodePos a0, NodePos a1) {
        const BlockPos lo = block_containing(a0), hi = block_containing(a1);
        for (int bz = lo.z; bz <= hi.z; ++bz)
            for (int by = lo.y; by <= hi.y; ++by)
                for (int bx = lo.x; bx <= hi.x; ++bx)
                    if (map.get_block({bx, by, bz})) return true;
        return false;
    };
    if (loaded_beyond({minp.x, maxp.y + 1, minp.z}, {maxp.x, maxp.y + 1, maxp.z}))
        for (int z = minp.z; z <= maxp.z; ++z)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, maxp.y, z}, {x, maxp.y + 1, z});
    if (loaded_beyond({minp.x, minp.y - 1, minp.z}, {maxp.x, minp.y - 1, maxp.z}))
        for (int z = minp.z; z <= maxp.z; ++z)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, minp.y, z}, {x, minp.y - 1, z});
    if (loaded_beyond({minp.x, minp.y, minp.z - 1}, {maxp.x, maxp.y, minp.z - 1}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, y, minp.z}, {x, y, minp.z - 1});
    if (loaded_beyond({minp.x, minp.y, maxp.z + 1}, {maxp.x, maxp.y, maxp.z + 1}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int x = minp.x; x <= maxp.x; ++x) pair({x, y, maxp.z}, {x, y, maxp.z + 1});
    if (loaded_beyond({minp.x - 1, minp.y, minp.z}, {minp.x - 1, maxp.y, maxp.z}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int z = minp.z; z <= maxp.z; ++z) pair({minp.x, y, z}, {minp.x - 1, y, z});
    if (loaded_beyond({maxp.x + 1, minp.y, minp.z}, {maxp.x + 1, maxp.y, maxp.z}))
        for (int y = minp.y; y <= maxp.y; ++y)
            for (int z = minp.z; z <= maxp.z; ++z) pair({maxp.x, y, z}, {maxp.x + 1, y, z});
    // Sunlight below that the box now shades, and sunlight the box guessed
    // that the loaded node above does not give.
    const bool above_or_below = loaded_beyond({minp.x, maxp.y + 1, minp.z}, {maxp.x, maxp.y + 1, maxp.z}) ||
                                loaded_beyond({minp.x, minp.y - 1, minp.z}, {maxp.x, minp.y - 1, maxp.z});
    for (int z = minp.z; z <= maxp.z && above_or_below; ++z)
        for (int x = minp.x; x <= maxp.x; ++x) {
            MapNode bottom, below, top, above;
            const NodePos under{x, minp.y - 1, z};
            if (a.get(under, below) && a.get({x, minp.y, z}, bottom) &&
                light_of(below.param1, LightBank::day) == LIGHT_SUN &&
                !(light_of(bottom.param1, LightBank::day) == LIGHT_SUN && props(bottom.content).sun)) {
                a.set_light(under, LightBank::day, props(below.content).source);
                dark.push_back({under, LIGHT_SUN});
            }
            const NodePos high{x, maxp.y, z};
            if (a.get({x, maxp.y + 1, z}, above) && a.get(high, top) && props(top.content).carries &&
                light_of(top.param1, LightBank::day) == LIGHT_SUN &&
                !(light_of(above.param1, LightBank::day) == LIGHT_SUN && props(above.content).sun)) {
                a.set_light(high, LightBank::day, props(top.content).source);
                dark.push_back({high, LIGHT_SUN});
            }
        }
    darken_then_spread(map, dark, seeds);
}

}  // namespace lighting

}  // namespace engine
