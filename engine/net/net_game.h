#pragma once
// The server's side of network clients, on the game thread. The protocol is
// docs/protocol.md, its messages protocol/messages.h. NetGame hands each
// transport event to the part that answers it and sends every client what
// changed after each step:
//
//   sessions.h          the clients, logging in (with the login throttle), leaving
//   actions.h           one handler per client message kind, checking every claim
//   block_streamer.h    the map blocks each client is sent
//   object_replicator.h the objects each client sees
//   player_sync.h       the player's own state, HUD and sounds
//
// A playing client's chat lines come to it from the engine directly
// (ClientChat in client.h, registered with the engine at login).
//
// The updates after a step are made in two parts: on the game thread, for
// every client, what asks the engine (the blocks a client walks to, the
// objects around it, the inventories its form shows, its sounds); then the
// rest, which only reads the world and writes the client's own records and
// outbox, shared out over NetGameConfig::step_workers lanes
// (engine/net/step_workers.h), whole clients at a time. Each client is sent
// the same messages in the same order however many lanes there are. A
// fault while a client's updates are made drops that client, with the
// reason logged; the others go on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/actions.h"
#include "engine/net/block_streamer.h"
#include "engine/net/net_game_config.h"
#include "engine/net/object_replicator.h"
#include "engine/net/player_sync.h"
#include "engine/net/replies.h"
#include "engine/net/sessions.h"
#include "engine/net/step_workers.h"
#include "engine/net/ws_server.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

class NetGame {
public:
    NetGame(Engine& engine, NetServer& server, NetGameConfig config = {});
    ~NetGame();
    NetGame(const NetGame&) = delete;
    NetGame& operator=(const NetGame&) = delete;

    // Before the server step: handles what clients sent since the last call.
    // What it sends a playing client goes with the step's updates.
    void receive();
    // Handles one transport event as receive() does (fuzzing and tests).
    void handle(const NetEvent& e);
    // After the server step: sends every client what changed.
    void send_updates();
    // A form shown to a player.
    void deliver_form(const std::string& player, const std::string& formname, const std::string& form);
    // Drops a player's connection after the engine let the player go (kick,
    // ban): the reason reaches the client.
    bool kick(const std::string& player, const std::string& reason);
    // The server stops: every client is sent what it was still owed, then
    // `disconnect` with the reason, and its connection closes.
    void shutdown(const std::string& reason);

    std::size_t client_count() const { return sessions_.size(); }
    // Map blocks clients still lack around them (metrics).
    std::size_t blocks_waiting() const { return blocks_.blocks_waiting(); }
    // Connections closed so far, by the kind of reason (metrics).
    const std::map<std::string, std::uint64_t>& closed_by_reason() const { return sessions_.closed_by_reason(); }
    std::size_t logins_in_progress() const { return sessions_.logins_in_progress(); }
    // The lanes a step's updates may be shared out over (1: the game thread alone).
    unsigned step_lanes() const { return workers_ ? workers_->lanes() : 1; }
    // Whether the last step's updates were shared out over them.
    bool last_step_shared() const { return shared_last_; }
    // Processor time the lanes' threads (not the game thread) have used so far, seconds.
    double step_workers_cpu_seconds() const { return workers_ ? workers_->cpu_seconds() : 0; }

    // Tests: sees every hand-over of clients' messages to the transport
    // (each client's messages of a step, in order) before it is made.
    using SendTap = std::function<void(const std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>>&)>;
    void set_send_tap(SendTap tap) { send_tap_ = std::move(tap); }

private:
    void on_message(Client& c, const NetEvent& e);
    void on_disconnected(std::uint32_t peer, const std::string& reason);
    void flush_all(std::vector<NetEvent> handled = {});
    // A fault while the client's updates were made: logged, and the client dropped.
    void drop_failed(std::uint32_t peer, const std::string& what);

    Engine& engine_;
    NetServer& server_;
    NetGameConfig config_;
    Sessions sessions_;
    Replies replies_;
    PlayerSync sync_;
    Actions actions_;
    BlockStreamer blocks_;
    ObjectReplicator objects_;
    std::uint32_t step_ = 0;
    std::vector<NetEvent> handled_;   // received since the last send_updates()
    double time_sent_at_ = -1e9;
    std::unique_ptr<StepWorkers> workers_;   // null: one lane
    bool lanes_always_ = false;              // set by the configuration, not by the work
    bool shared_last_ = false;
    double lane_work_seconds_ = 0;           // the last step's lane work, as on one lane
    struct alignas(64) LaneBusy {            // a cache line each: every lane writes its own
        std::chrono::steady_clock::duration time{};
    };
    std::vector<LaneBusy> lane_busy_;
    std::vector<Client*> playing_;           // this step's, in the order they are prepared
    std::vector<std::string> failed_;        // by playing_ index: what went wrong ("": nothing)
    SendTap send_tap_;
};

}  // namespace engine::net
