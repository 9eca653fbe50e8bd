#pragma once
// Which map blocks each client is sent, and the "block" messages: around the
// player's block, nearest first, a few a step, and again whenever one
// changed. Each changed block is compressed once, whoever is sent it, on the
// network thread from a copy of its nodes.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/map/map_block.h"
#include "engine/net/id_table.h"
#include "engine/net/ws_server.h"

namespace engine {
class Engine;
class ItemRegistry;
}  // namespace engine

namespace engine::net {

struct Client;
class NodeBuffers;

// A "block" message: the block's nodes as names, zstd and base64.
std::string encode_block_message(const ItemRegistry& ids, const MapBlock& block);
// The same message from a copy of the block taken now (cheap), compressed
// and written where and when its text is first asked for: the network
// thread does it, once for every client sent the block.
std::shared_ptr<const SharedText> block_message_snapshot(const ItemRegistry& ids, const MapBlock& block);
// The same with the names of every content id given (copied from the
// registry when ids were added): all but the copy of the nodes is done
// where the text is first asked for.
std::shared_ptr<const SharedText> block_message_snapshot(std::shared_ptr<const std::vector<std::string>> content_names,
                                                         const MapBlock& block);
// The revision of the block a message of block_message_snapshot was made
// from (the block may have moved on since); nullopt for any other message.
std::optional<std::uint32_t> block_message_revision(const SharedText& message);

// Blocks around an earlier centre of a client that are up to date: those
// its walk from there had passed (the first `next` of the walk's order),
// and, when `within` is set, only those of them also around `within`.
struct KeptBlocks {
    BlockPos centre{};
    std::uint32_t next = 0;
    std::optional<BlockPos> within;
};

// What a client has been sent of the map.
struct ClientBlocks {
    IdTable<std::uint64_t, std::uint32_t> sent;   // block key -> revision sent
    bool complete = false;                         // every block around `centre` was sent
    BlockPos centre{};
    std::uint32_t shell_next = 0;                  // the walk around the centre goes on here
    // Up to date from the last two centres: a client that steps to and fro
    // over a block's edge, or moves on while still loading, walks only
    // the blocks that are new to it.
    std::optional<KeptBlocks> kept, kept_before;
};

class BlockStreamer {
public:
    // `radius`: blocks around the player's block (the view range);
    // `blocks_per_step`: new blocks a client is sent at most per step;
    // `step_budget`: new blocks all clients together are sent per step, shared
    // out evenly, so one client's loading cannot starve the others (0: none).
    BlockStreamer(Engine& engine, int radius, int blocks_per_step, int step_budget = 0);
    ~BlockStreamer();
    BlockStreamer(const BlockStreamer&) = delete;
    BlockStreamer& operator=(const BlockStreamer&) = delete;

    // Once a step, before any client is sent blocks: finds the blocks that
    // changed; `clients` share the step's budget.
    void begin_step(std::size_t clients = 1);
    // Blocks the last step's clients still lacked around them (what waits
    // to be loaded or generated and sent), counted as the walks stopped.
    std::size_t blocks_waiting() const { return waiting_last_; }
    // Sends a playing client the blocks it lacks around its player and those that changed.
    void send(Client& c);
    // send() in two parts, for sends on several lanes at once. After
    // make_changed_messages() (on the game thread: the messages of the
    // blocks that changed, written before the lanes read them),
    // send_changed() on any lane follows the player to its block and sends
    // the changed blocks it holds or has passed; then walk(), on the game
    // thread since it asks the engine for blocks, sends a few of those it
    // lacks.
    void make_changed_messages();
    void send_changed(Client& c);
    void walk(Client& c);

private:
    std::size_t shell_index(int dx, int dy, int dz) const;
    bool within(BlockPos bp, BlockPos around) const;
    // The place of `bp` in the walk around `around` (which it lies within).
    std::uint32_t rank_around(BlockPos bp, BlockPos around) const;
    bool is_kept(const ClientBlocks& c, BlockPos bp) const;
    std::shared_ptr<const SharedText> block_message(std::uint64_t key, const MapBlock& block);

    Engine& engine_;
    int radius_;
    int blocks_per_step_;
    int step_budget_;
    int client_budget_;   // this step's share
    std::size_t waiting_ = 0, waiting_last_ = 0;
    // The blocks around a client's block, nearest first, and each offset's
    // place in that order (indexed by offset from the corner of the cube).
    std::vector<std::array<int, 3>> shell_order_;
    std::vector<std::uint16_t> shell_rank_;

    // Texts shared by every client that is sent them.
    struct CachedBlock {
        std::uint32_t revision = 0;
        std::shared_ptr<const SharedText> message;
    };
    std::unordered_map<std::uint64_t, CachedBlock> cache_;
    // Every content id's name, copied when ids were added: block messages
    // are written on the network thread, which may not read the registry.
    std::shared_ptr<const std::vector<std::string>> content_names_;
    std::shared_ptr<NodeBuffers> node_buffers_;   // copies of blocks' nodes, used again

    // Blocks changed since the last step; clients that have all blocks
    // around them look only at these.
    std::vector<MapBlock*> changed_blocks_;
    std::vector<std::shared_ptr<const SharedText>> changed_messages_;   // by index, made on first use
    std::vector<std::uint32_t> changed_revisions_;                      // the revision each message holds
    std::uint32_t blocks_scanned_ = 0;
};

}  // namespace engine::net
