#pragma once
// The clients connected to the server and their sessions: a client logs in
// (docs/protocol.md, "Session"), plays under its player's name, and leaves
// when its connection closes or the engine lets the player go (kick, ban).
// Failed logins slow the next try, per name and per address.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/net/client.h"
#include "engine/net/ws_server.h"
#include "protocol/messages.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

// A wrong password makes the name and the address wait before the next try:
// 1 s, doubling with each failure up to 30 s. A login that gets in forgets both.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    bool must_wait(const std::string& name, const std::string& address, Clock::time_point now) const;
    void failed(const std::string& name, const std::string& address, Clock::time_point now);
    void succeeded(const std::string& name, const std::string& address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point next_allowed;
    };
    std::map<std::string, Entry> by_name_, by_address_;
};

class Sessions {
public:
    using Clients = std::unordered_map<std::uint32_t, std::unique_ptr<Client>>;

    Sessions(Engine& engine, NetServer& server);

    Client& add(const NetEvent& connected);
    Client* find(std::uint32_t peer);
    // A logged-in client by its player's name.
    Client* find_player(const std::string& name);
    Clients& clients() { return clients_; }
    std::size_t size() const { return clients_.size(); }

    // Logs the client in: true when it plays now (it was sent "login_ok");
    // otherwise it was sent "login_failed" and its connection closes.
    bool login(Client& c, const protocol::to_server::Login& login);
    // The connection closed: the player, if any, leaves the game.
    void closed(Client& c, const std::string& reason);
    void remove(std::uint32_t peer);
    // Closes a player's connection after the engine let the player go
    // itself; the reason reaches the client. False for no such player.
    bool kick(const std::string& name, const std::string& reason);

private:
    void refuse_login(Client& c, const std::string& reason);

    Engine& engine_;
    NetServer& server_;
    Clients clients_;
    std::unordered_map<std::string, Client*> by_name_;   // logged-in clients only
    LoginThrottle throttle_;
};

}  // namespace engine::net
