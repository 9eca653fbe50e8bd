#pragma once
// One network client as the game thread sees it: its connection, its
// session, what the checks of its claims remember and what it has been
// sent. Each part of the network code keeps its own record here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/chat_receiver.h"
#include "engine/net/block_streamer.h"
#include "engine/net/byte_budget.h"
#include "engine/net/movement.h"
#include "engine/net/net_hud.h"
#include "engine/net/object_replicator.h"
#include "engine/net/ws_server.h"
#include "platform/object.h"
#include "platform/types.h"

namespace engine::net {

// A text that is ready when made.
class ReadyText final : public SharedText {
public:
    explicit ReadyText(std::string text) : text_(std::move(text)) {}
    const std::string& text() const override { return text_; }

private:
    std::string text_;
};

inline std::shared_ptr<const SharedText> ready_text(std::string text) {
    return std::make_shared<ReadyText>(std::move(text));
}

// A line for everyone comes to every client in turn, the same text each
// time: encoded once. The messages of a round (the lines since the clients'
// outboxes were last handed over) stay here, by index, until every client
// has put its lines into its outbox (ClientChat::settle).
class ChatEncoding {
public:
    std::uint32_t index_of(const std::shared_ptr<const std::string>& line);
    const std::shared_ptr<const SharedText>& message(std::uint32_t index) const { return messages_[index]; }
    // Every client's lines are in its outbox: a new round.
    void clear();

private:
    std::shared_ptr<const std::string> line_;   // held, so that no later line can have its address
    std::vector<std::shared_ptr<const SharedText>> messages_;
};

struct Client;

// Hands the engine's chat lines for a playing client's player to the
// client (engine/net/sessions.cpp registers it). A line for a crowd reaches
// hundreds of clients, several a step: each is only noted, as a run of the
// round's lines at a place in the outbox, and the messages go into the
// outbox later, by settle(), which the step's sends for the client call on
// whichever lane runs them.
class ClientChat final : public ChatReceiver {
public:
    ClientChat(Client& client, ChatEncoding& encoding) : client_(client), encoding_(encoding) {}
    void receive_chat(const std::shared_ptr<const std::string>& line) override;
    // Puts the lines noted into the outbox, each where it came among the
    // other messages.
    void settle();

private:
    struct Run {
        std::uint32_t at = 0;      // before the outbox's message at this index
        std::uint32_t first = 0;   // the round's messages first ... first + count - 1
        std::uint32_t count = 0;
    };
    Client& client_;
    ChatEncoding& encoding_;
    std::vector<Run> runs_;
};

// What the checks of a client's claims remember (engine/net/actions.cpp).
struct ClaimState {
    MoveState movement;
    // The position last sent back after a refused move, written once for a
    // client that keeps trying.
    tolvane::Pos refused_at{1e9, 1e9, 1e9};
    std::shared_ptr<const SharedText> refused_position;
    // Digging: where and when the client started.
    std::optional<tolvane::Pos> dig_pos;
    double dig_started = 0;
};

// An inventory that the client's open form shows, and the revision of it
// the client was last sent (engine/net/player_sync.cpp).
struct ShownInventory {
    std::string loc;   // "nodemeta:x,y,z" or "detached:name"
    std::uint64_t revision = ~0ull;
};

// What a client was last sent of its own player (engine/net/player_sync.cpp).
struct PlayerMirror {
    std::uint64_t inventory_revision = ~0ull;   // none yet, or to be sent again
    int hp_sent = -1;
    int breath_sent = -1;
    HudMirror hud;
    // engine/net/inventory_sync.cpp: the inventory form and detached inventories sent.
    std::uint64_t inventory_form_revision = ~0ull;
    std::map<std::string, std::uint64_t> detached_revisions;
    std::vector<ShownInventory> shown;   // of the form last shown, until it is closed
    // Found for this step's send on the game thread (PlayerSync::prepare):
    // the inventories `shown` names (null: none there), and the sounds.
    std::vector<tolvane::Inventory*> shown_now;
    std::vector<std::shared_ptr<const SharedText>> sounds;
};

struct Client {
    NetServer* transport = nullptr;
    std::uint32_t peer = 0;
    std::string address;
    bool loopback = false;
    bool tls = false;

    // The session (engine/net/sessions.cpp).
    bool logged_in = false;
    bool login_pending = false;   // its password is being checked or hashed
    std::string pending_source;   // the login throttle's source of that login
    std::string name;
    tolvane::ObjectRef player;
    std::unique_ptr<ClientChat> chat;   // while playing: its chat lines come here
    int bad_messages = 0;

    ClaimState claims;
    // What it is sent a second (engine/net/byte_budget.h).
    QueuedBytes queued_bytes;
    ByteBudget budget;
    ClientBlocks blocks;
    ClientView view;
    PlayerMirror mirror;

    // A playing client's messages go out together once a step, with the
    // step's updates (flush()); before login the few replies go at once.
    void send(Outgoing m);
    void flush();
    // The chat lines noted for it are put into the outbox (before it is read).
    void settle_chat() {
        if (chat) chat->settle();
    }
    std::vector<Outgoing> outbox;
    std::size_t outbox_sizes[2] = {0, 0};   // messages sent the last two times
};

}  // namespace engine::net
