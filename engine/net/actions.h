#pragma once
// What a client asks the server to do: one handler per client message kind
// of docs/protocol.md ("Client to server"), found through a table keyed by
// the kind. Every claim is checked before it counts (docs/protocol.md,
// "Authority"); a refused one is answered and changes nothing.

#include "engine/net/movement.h"
#include "engine/net/net_game_config.h"
#include "protocol/codec.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

struct Client;
class PlayerSync;
class Replies;
class Sessions;

class Actions {
public:
    Actions(Engine& engine, const NetGameConfig& config, Sessions& sessions, Replies& replies, PlayerSync& sync);

    // Answers one message a client sent.
    void handle(Client& c, const protocol::DecodedToServer& message);
    // The client's login completed: it is sent its start.
    void joined(Client& c);

private:
    Engine& engine_;
    const NetGameConfig& config_;
    Sessions& sessions_;
    Replies& replies_;
    PlayerSync& sync_;
    MovementCheck movement_;
};

}  // namespace engine::net
