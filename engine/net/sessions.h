#pragma once
// The clients connected to the server and their sessions: a client logs in
// (docs/protocol.md, "Session"), plays under its player's name, and leaves
// when its connection closes or the engine lets the player go (kick, ban).
// Failed logins slow the next try (LoginThrottle).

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

// Failed logins slow guessing without locking the owner out.
//
// A failure is counted against the name and against its source: the address
// it came from, or, for an address that many players share (a loopback
// address: every local player has it), that address and the name together,
// so one player's typo never slows another. Each failure makes its source
// and its name wait 1 s before the next try, doubling up to 30 s.
//
// A try is refused ("Too many attempts, wait") while its source waits, or
// while the name waits and the source failed within the last 10 minutes. A
// source without recent failures is always heard: the owner's right password
// gets in even while someone else keeps guessing, and each guess from a new
// source makes that source wait too. A login that gets in forgets the name's
// and the source's failures.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kRecent{10};

    bool must_wait(const std::string& name, const std::string& source, Clock::time_point now) const;
    void failed(const std::string& name, const std::string& source, Clock::time_point now);
    void succeeded(const std::string& name, const std::string& source);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point last_failure;
        Clock::time_point next_allowed;
    };
    void forget_old(Clock::time_point now);
    std::map<std::string, Entry> by_name_, by_source_;
};

// Whether many players may share the client's address, so that a ban or a
// failed login from it says nothing of the others: loopback addresses.
bool shares_address(const Client& c);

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
