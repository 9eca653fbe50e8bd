#include "engine/net/block_streamer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

#include <zstd.h>

#include "engine/engine.h"
#include "engine/item_registry.h"
#include "engine/net/client.h"
#include "protocol/codec.h"

namespace engine::net {

using BlockNodes = std::array<MapNode, NODES_PER_BLOCK>;

// Copies of blocks' nodes, 16 KiB each and made by the hundred when clients
// enter new ground, are used again instead of asking the allocator, which
// would give fresh pages each time: the game thread takes them, the network
// thread gives them back.
class NodeBuffers {
public:
    std::unique_ptr<BlockNodes> take(const BlockNodes& nodes) {
        std::unique_ptr<BlockNodes> b;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                b = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (!b) return std::make_unique<BlockNodes>(nodes);
        *b = nodes;
        return b;
    }
    void give(std::unique_ptr<BlockNodes> b) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (b && free_.size() < 256) free_.push_back(std::move(b));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<BlockNodes>> free_;
};

namespace {

// A block's nodes as the message carries them: a copy of the nodes taken on
// the game thread, turned into the name table and node data, compressed and
// written on first use. The names come from a copy of the content names, or
// are looked up at once.
class BlockSnapshot final : public SharedText {
public:
    BlockSnapshot(std::shared_ptr<const std::vector<std::string>> content_names, const MapBlock& block,
                  std::shared_ptr<NodeBuffers> buffers = nullptr)
        : pos_(block.pos()),
          revision_(block.revision()),
          content_names_(std::move(content_names)),
          buffers_(std::move(buffers)),
          nodes_(buffers_ ? buffers_->take(block.nodes()) : std::make_unique<BlockNodes>(block.nodes())) {}
    BlockSnapshot(const ItemRegistry& ids, const MapBlock& block)
        : pos_(block.pos()), revision_(block.revision()), nodes_(std::make_unique<BlockNodes>(block.nodes())) {
        pack();
        for (content_t id : kinds_) names_.push_back(ids.name_of(id));
    }
    ~BlockSnapshot() override { release_nodes(); }

    std::uint32_t revision() const { return revision_; }

    const std::string& text() const override {
        std::call_once(once_, [this] {
            if (content_names_) {
                pack();
                for (content_t id : kinds_)
                    names_.push_back(id < content_names_->size() ? (*content_names_)[id]
                                                                 : (*content_names_)[CONTENT_UNKNOWN]);
                content_names_.reset();
            }
            protocol::to_client::Block message;
            message.pos = {pos_.x, pos_.y, pos_.z};
            message.names = std::move(names_);
            std::string& packed = message.data.bytes;
            packed.resize(ZSTD_compressBound(raw_.size()));
            const std::size_t size = ZSTD_compress(packed.data(), packed.size(), raw_.data(), raw_.size(), 1);
            packed.resize(ZSTD_isError(size) ? 0 : size);
            text_ = protocol::encode(message);
            // Only the text stays: the message may be kept long for other clients.
            raw_.clear();
            raw_.shrink_to_fit();
            names_.clear();
            kinds_.clear();
        });
        return text_;
    }

private:
    // Each node as its kind's place in the name table (kinds in order of
    // first use), then param1 and param2.
    void pack() const {
        raw_.resize(NODES_PER_BLOCK * 4);
        char* out = raw_.data();
        // Few kinds in a block, often in runs: a short list beats a hash.
        content_t last = 0;
        std::uint16_t last_index = 0xffff;
        const BlockNodes& nodes = *nodes_;
        for (int i = 0; i < NODES_PER_BLOCK; ++i) {
            const MapNode n = nodes[i];
            if (n.content != last || last_index == 0xffff) {
                auto it = std::find(kinds_.begin(), kinds_.end(), n.content);
                if (it == kinds_.end()) {
                    kinds_.push_back(n.content);
                    it = kinds_.end() - 1;
                }
                last = n.content;
                last_index = static_cast<std::uint16_t>(it - kinds_.begin());
            }
            out[i * 4] = static_cast<char>(last_index & 0xff);
            out[i * 4 + 1] = static_cast<char>(last_index >> 8);
            out[i * 4 + 2] = static_cast<char>(n.param1);
            out[i * 4 + 3] = static_cast<char>(n.param2);
        }
        release_nodes();
    }
    void release_nodes() const {
        if (buffers_) buffers_->give(std::move(nodes_));
        nodes_.reset();
    }

    BlockPos pos_;
    std::uint32_t revision_;   // of the block the nodes were copied from
    mutable std::shared_ptr<const std::vector<std::string>> content_names_;
    std::shared_ptr<NodeBuffers> buffers_;
    mutable std::unique_ptr<BlockNodes> nodes_;
    mutable std::vector<content_t> kinds_;
    mutable std::vector<std::string> names_;
    mutable std::string raw_;
    mutable std::once_flag once_;
    mutable std::string text_;
};

}  // namespace

std::optional<std::uint32_t> block_message_revision(const SharedText& message) {
    if (const auto* snapshot = dynamic_cast<const BlockSnapshot*>(&message)) return snapshot->revision();
    return std::nullopt;
}

std::shared_ptr<const SharedText> block_message_snapshot(const ItemRegistry& ids, const MapBlock& block) {
    return std::make_shared<BlockSnapshot>(ids, block);
}

std::shared_ptr<const SharedText> block_message_snapshot(std::shared_ptr<const std::vector<std::string>> content_names,
                                                         const MapBlock& block) {
    return std::make_shared<BlockSnapshot>(std::move(content_names), block);
}

std::string encode_block_message(const ItemRegistry& ids, const MapBlock& block) {
    return BlockSnapshot(ids, block).text();
}

BlockStreamer::BlockStreamer(Engine& engine, int radius, int blocks_per_step, int step_budget)
    : engine_(engine),
      radius_(radius),
      blocks_per_step_(blocks_per_step),
      step_budget_(step_budget),
      client_budget_(blocks_per_step) {
    // Nearest blocks first: shells of growing distance, each in z, y, x order.
    const int r = std::max(0, radius_);
    const int side = 2 * r + 1;
    shell_rank_.assign(static_cast<std::size_t>(side) * side * side, 0);
    for (int d = 0; d <= r; ++d)
        for (int z = -d; z <= d; ++z)
            for (int y = -d; y <= d; ++y)
                for (int x = -d; x <= d; ++x) {
                    if (std::max({std::abs(x), std::abs(y), std::abs(z)}) != d) continue;
                    shell_rank_[shell_index(x, y, z)] = static_cast<std::uint16_t>(shell_order_.size());
                    shell_order_.push_back({x, y, z});
                }
}

BlockStreamer::~BlockStreamer() = default;

std::size_t BlockStreamer::shell_index(int dx, int dy, int dz) const {
    const int r = std::max(0, radius_);
    const int side = 2 * r + 1;
    return (static_cast<std::size_t>(dz + r) * side + static_cast<std::size_t>(dy + r)) * side +
           static_cast<std::size_t>(dx + r);
}

void BlockStreamer::begin_step(std::size_t clients) {
    client_budget_ = blocks_per_step_;
    if (step_budget_ > 0 && clients > 0)
        client_budget_ = std::clamp(static_cast<int>(step_budget_ / static_cast<int>(clients)), 1, blocks_per_step_);
    waiting_last_ = waiting_;
    waiting_ = 0;
    changed_blocks_.clear();
    if (const std::uint32_t latest = MapBlock::latest_revision(); latest != blocks_scanned_) {
        engine_.map().changed_blocks_since(blocks_scanned_, changed_blocks_);
        blocks_scanned_ = latest;
    }
    changed_messages_.assign(changed_blocks_.size(), nullptr);
    changed_revisions_.assign(changed_blocks_.size(), 0);
}

bool BlockStreamer::within(BlockPos bp, BlockPos around) const {
    return std::max({std::abs(bp.x - around.x), std::abs(bp.y - around.y), std::abs(bp.z - around.z)}) <= radius_;
}

std::uint32_t BlockStreamer::rank_around(BlockPos bp, BlockPos around) const {
    return shell_rank_[shell_index(bp.x - around.x, bp.y - around.y, bp.z - around.z)];
}

bool BlockStreamer::is_kept(const ClientBlocks& c, BlockPos bp) const {
    for (const auto* k : {&c.kept, &c.kept_before})
        if (*k && within(bp, (*k)->centre) && rank_around(bp, (*k)->centre) < (*k)->next &&
            (!(*k)->within || within(bp, *(*k)->within)))
            return true;
    return false;
}

void BlockStreamer::make_changed_messages() {
    for (std::size_t i = 0; i < changed_blocks_.size(); ++i)
        if (!changed_messages_[i]) {
            changed_revisions_[i] = changed_blocks_[i]->revision();
            changed_messages_[i] = block_message(engine::block_key(changed_blocks_[i]->pos()), *changed_blocks_[i]);
        }
}

void BlockStreamer::send(Client& client) {
    send_changed(client);
    walk(client);
}

void BlockStreamer::send_changed(Client& client) {
    ClientBlocks& c = client.blocks;
    const NodePos feet = NodePos::from(client.player->get_pos());
    const BlockPos centre = block_containing(feet);
    if (!(centre == c.centre)) {
        // Moving on: what the walk around the last centre had passed is kept
        // up to date through the blocks that change while it is around the
        // client, so only the blocks new to it are walked. What was kept
        // there stays kept where it was around the last centre too (beyond,
        // its changes were not followed).
        c.kept_before.reset();
        if (c.kept) c.kept_before = KeptBlocks{c.kept->centre, c.kept->next, c.centre};
        c.kept = KeptBlocks{c.centre, c.complete ? static_cast<std::uint32_t>(shell_order_.size()) : c.shell_next,
                            std::nullopt};
        c.centre = centre;
        c.complete = false;
        c.shell_next = 0;
    }
    auto kept = [&](BlockPos bp) { return is_kept(c, bp); };
    // The blocks that changed this step: those the walk has passed (or that
    // are kept) go again now; those ahead of it are left to the walk, unless
    // the client holds an older copy.
    for (std::size_t i = 0; i < changed_blocks_.size(); ++i) {
        MapBlock* block = changed_blocks_[i];
        const BlockPos bp = block->pos();
        if (!within(bp, centre)) continue;
        const std::uint64_t key = engine::block_key(bp);
        std::uint32_t* rev;
        if (rank_around(bp, centre) < c.shell_next || kept(bp)) {
            auto [stored, fresh] = c.sent.try_emplace(key, block->revision());
            if (!fresh && *stored == block->revision()) continue;
            rev = stored;
        } else {
            rev = c.sent.find_value(key);
            if (!rev || *rev == block->revision()) continue;
        }
        // Many clients are offered the same changed block: made once (before
        // the sends when they run on several lanes). On one lane a client's
        // walk may change a block offered earlier in the step (a block
        // generated beside it): the next client gets the block as it is now,
        // and each client is recorded with the revision of the copy it got.
        auto& message = changed_messages_[i];
        if (!message || changed_revisions_[i] != block->revision()) {
            changed_revisions_[i] = block->revision();
            message = block_message(key, *block);
        }
        *rev = changed_revisions_[i];
        client.send(message);
    }
}

void BlockStreamer::walk(Client& client) {
    ClientBlocks& c = client.blocks;
    if (c.complete) return;
    const BlockPos centre = c.centre;
    auto kept = [&](BlockPos bp) { return is_kept(c, bp); };
    // The walk goes on where it stopped last step, a few blocks a step.
    int budget = client_budget_;
    std::size_t k = c.shell_next;
    // A stored block still being read off the game thread: the walk comes
    // back to it (the database may turn out not to have it, and then it is
    // generated when the walk asks again).
    std::optional<std::size_t> first_pending;
    for (; k < shell_order_.size() && budget > 0; ++k) {
        const auto& off = shell_order_[k];
        const BlockPos bp{centre.x + off[0], centre.y + off[1], centre.z + off[2]};
        if (kept(bp)) continue;
        bool pending = false;
        MapBlock* block = engine_.block_for_client(bp, &pending);
        if (pending && !first_pending) first_pending = k;
        if (!block) continue;
        const std::uint64_t key = engine::block_key(bp);
        auto [rev, fresh] = c.sent.try_emplace(key, block->revision());
        if (!fresh && *rev == block->revision()) continue;
        *rev = block->revision();
        client.send(block_message(key, *block));
        --budget;
    }
    waiting_ += shell_order_.size() - k;
    if (first_pending) {
        k = *first_pending;
        budget = 0;
    }
    c.shell_next = static_cast<std::uint32_t>(k);
    c.complete = budget > 0;
    if (c.complete) {
        c.kept.reset();
        c.kept_before.reset();
    }
}

std::shared_ptr<const SharedText> BlockStreamer::block_message(std::uint64_t key, const MapBlock& block) {
    // Clients near each other want the same blocks: each revision is
    // compressed once. The cache is dropped whole when it grows large.
    if (cache_.size() > 16384) cache_.clear();
    CachedBlock& cached = cache_[key];
    if (!cached.message || cached.revision != block.revision()) {
        cached.revision = block.revision();
        // Ids are only ever added, so a copy of the names as long as the
        // registry's table names every node a block holds now.
        const ItemRegistry& ids = engine_.items();
        if (!content_names_ || content_names_->size() != ids.id_count()) {
            auto names = std::make_shared<std::vector<std::string>>();
            names->reserve(ids.id_count());
            for (std::size_t id = 0; id < ids.id_count(); ++id)
                names->push_back(ids.name_of(static_cast<content_t>(id)));
            content_names_ = std::move(names);
        }
        if (!node_buffers_) node_buffers_ = std::make_shared<NodeBuffers>();
        cached.message = std::make_shared<BlockSnapshot>(content_names_, block, node_buffers_);
    }
    return cached.message;
}

}  // namespace engine::net
