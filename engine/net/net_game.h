#pragma once
// The server's side of network clients, on the game thread: logins, the
// checks every client claim must pass before it counts, and what each
// client is sent (map blocks, objects, inventory, chat, forms, time).
// The protocol is docs/protocol.md.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/id_table.h"
#include "engine/net/ws_server.h"
#include "platform/object.h"
#include "platform/types.h"

namespace engine {

class Engine;
class ItemRegistry;
class MapBlock;
class NodeBuffers;
}  // namespace engine
namespace tolvane {
class ServerObject;
}  // namespace tolvane
namespace engine {

// A "block" message: the block's nodes as names, zstd and base64.
std::string encode_block_message(const ItemRegistry& ids, const MapBlock& block);
// The same message from a copy of the block taken now (cheap), compressed
// and written where and when its text is first asked for: the network
// thread does it, once for every client sent the block.
std::shared_ptr<const tolvane::net::SharedText> block_message_snapshot(const ItemRegistry& ids,
                                                                       const MapBlock& block);
// The same with the names of every content id given (copied from the
// registry when ids were added): all but the copy of the nodes is done
// where the text is first asked for.
std::shared_ptr<const tolvane::net::SharedText> block_message_snapshot(
    std::shared_ptr<const std::vector<std::string>> content_names, const MapBlock& block);

struct NetGameConfig {
    int block_send_radius = 2;          // blocks around the player's block
    int blocks_per_step = 8;            // per client and step
    double object_view_range = 48;      // nodes
    double reach = 10;                  // nodes from the player's eyes
    double max_speed = 20;              // nodes per second, with lag margin
    int max_bad_messages = 10;
    std::size_t max_chat_length = 500;
};

class NetGame {
public:
    NetGame(Engine& engine, tolvane::net::NetServer& server, NetGameConfig config = {});
    ~NetGame();
    NetGame(const NetGame&) = delete;
    NetGame& operator=(const NetGame&) = delete;

    // Before the server step: handles what clients sent since the last call.
    void receive();
    // Handles one transport event as receive() does (fuzzing and tests).
    void handle(const tolvane::net::NetEvent& e);
    // After the server step: sends every client what changed.
    void send_updates();
    // A chat line for a player; sent when that player is a network client.
    void deliver_chat(const std::string& player, const std::string& message);
    // A form shown to a player.
    void deliver_form(const std::string& player, const std::string& formname, const std::string& form);
    // Drops a player's connection after the engine let the player go (kick,
    // ban): the reason reaches the client.
    bool kick(const std::string& player, const std::string& reason);

    std::size_t client_count() const { return clients_.size(); }

    struct Client;

private:
    void on_connected(const tolvane::net::NetEvent& e);
    void on_message(Client& c, const std::string& text, const tolvane::net::Decoded* decoded);
    void drop_client(std::unordered_map<std::uint32_t, std::unique_ptr<Client>>::iterator it);
    void on_disconnected(std::uint32_t peer, const std::string& reason);
    void refuse(Client& c, const std::string& about, const std::string& reason);
    void bad_message(Client& c, const std::string& reason);
    void send(Client& c, tolvane::net::Outgoing m);
    void flush(Client& c);
    void flush_all(std::vector<tolvane::net::NetEvent> handled = {});
    void send_initial_state(Client& c);
    void send_blocks(Client& c);
    void send_objects(Client& c);
    void find_moved_objects();
    void release_unseen_objects();
    std::uint32_t track(tolvane::ServerObject* o);
    void send_player_state(Client& c);
    void send_sounds(Client& c);
    void submit_fields(Client& c, const std::string& form, const std::map<std::string, std::string>& fields,
                       std::optional<tolvane::Pos> node_pos);
    bool inventory_move(Client& c, const std::string& from_loc, const std::string& from_list, int from_index,
                        const std::string& to_loc, const std::string& to_list, int to_index, int count,
                        std::string* why);
    bool craft(Client& c, int times, std::string* why);
    void respawn(Client& c);
    std::string build_itemdefs_message() const;
    std::shared_ptr<const tolvane::net::SharedText> block_message(std::uint64_t key, const MapBlock& block);
    std::size_t shell_index(int dx, int dy, int dz) const;
    std::shared_ptr<const tolvane::net::SharedText> refusal(const std::string& about, const std::string& reason);

    Engine& engine_;
    tolvane::net::NetServer& server_;
    NetGameConfig config_;
    std::unordered_map<std::uint32_t, std::unique_ptr<Client>> clients_;
    std::unordered_map<std::string, Client*> by_name_;   // logged-in clients only

    // Failed logins slow the next try, per name and per address.
    struct Throttle {
        int failures = 0;
        std::chrono::steady_clock::time_point next_allowed;
    };
    std::map<std::string, Throttle> throttle_by_name_, throttle_by_address_;
    double time_sent_at_ = -1e9;

    // Texts shared by every client that is sent them.
    struct CachedBlock {
        std::uint32_t revision = 0;
        std::shared_ptr<const tolvane::net::SharedText> message;
    };
    std::unordered_map<std::uint64_t, CachedBlock> block_cache_;
    // Every content id's name, copied when ids were added: block messages
    // are written on the network thread, which may not read the registry.
    std::shared_ptr<const std::vector<std::string>> content_names_;
    std::shared_ptr<NodeBuffers> node_buffers_;   // copies of blocks' nodes, used again
    // The blocks around a client's block, nearest first, and each offset's
    // place in that order (indexed by offset from the corner of the cube).
    std::vector<std::array<int, 3>> shell_order_;
    std::vector<std::uint16_t> shell_rank_;
    // Refusals that are sent over and over (a client walking into a wall).
    struct Refusal {
        std::string about, reason;
        std::shared_ptr<const tolvane::net::SharedText> message;
    };
    std::vector<Refusal> refusals_;
    std::size_t refusals_next_ = 0;
    std::vector<tolvane::ServerObject*> view_scratch_;
    std::vector<std::uint32_t> slot_scratch_;
    std::vector<std::pair<std::uint32_t, bool>> near_scratch_;
    std::vector<std::uint64_t> near_bits_, in_range_bits_;   // by slot, for a view check
    std::vector<std::string> hud_scratch_;
    std::string itemdefs_message_;
    std::string last_chat_;   // a line sent to everyone is encoded once
    std::shared_ptr<const tolvane::net::SharedText> last_chat_message_;
    // This step's sounds by handle: a sound heard by many is encoded once.
    struct SentSound {
        std::uint32_t step = 0;
        std::string name;
        double gain = 0;
        bool loop = false;
        std::optional<tolvane::Pos> pos;
        bool stop = false;
        std::shared_ptr<const tolvane::net::SharedText> message;
    };
    std::unordered_map<int, SentSound> sounds_;

    // Objects some client sees, in slots that clients' views refer to, so
    // the per-client work of a step is a walk over small numbers. Each
    // object's motion is checked and encoded once per step into `moves_`,
    // whose slices every viewer's "object_moves" is made of.
    struct Tracked {
        tolvane::ObjectRef ref;            // held: the slot outlives the object's removal
        tolvane::ServerObject* object = nullptr;
        unsigned id = 0;
        tolvane::Pos pos;                  // as last sent
        double yaw = 0;
        int viewers = 0;
        bool gone = false;
        bool in_use = false;
        std::uint32_t add_step = 0;        // the step `add_message` was made in
        std::shared_ptr<const tolvane::net::SharedText> add_message;
        tolvane::ObjectProperties shown_properties;   // as `properties_text` has them
        std::string properties_text;
    };
    std::shared_ptr<const tolvane::net::SharedText> object_add_message(Tracked& t);
    std::vector<Tracked> tracked_;
    std::vector<std::uint32_t> free_slots_;
    IdTable<unsigned, std::uint32_t> slot_of_;   // object id -> slot
    std::uint32_t step_ = 0;
    std::shared_ptr<std::string> moves_;
    struct MoveSpan {
        static constexpr std::uint32_t kGone = ~0u;
        std::uint32_t offset = 0, length = 0;   // this step's move in `moves_`, with a leading comma; none: did not move
    };
    std::vector<MoveSpan> spans_;   // by slot

    // Blocks changed since the last step; clients that have all blocks
    // around them look only at these.
    std::vector<MapBlock*> changed_blocks_;
    std::vector<std::shared_ptr<const tolvane::net::SharedText>> changed_messages_;   // by index, made on first use
    std::uint32_t blocks_scanned_ = 0;
};

}  // namespace engine
