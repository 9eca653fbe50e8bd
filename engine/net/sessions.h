#pragma once
// The clients connected to the server and their sessions: a client logs in
// (docs/protocol.md, "Session"), plays under its player's name, and leaves
// when its connection closes or the engine lets the player go (kick, ban).
// Failed logins slow the next try (LoginThrottle).

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/client.h"
#include "engine/net/net_game_config.h"
#include "engine/net/password_work.h"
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

// A disconnect reason without the figures in parentheses after it.
std::string reason_kind(const std::string& reason);

// New accounts a minute, in all and from one address (a shared address
// counts only in all).
class NewAccountLimit {
public:
    using Clock = std::chrono::steady_clock;
    NewAccountLimit(std::size_t per_minute, std::size_t per_address_per_minute)
        : per_minute_(per_minute), per_address_per_minute_(per_address_per_minute) {}
    // Counts one when allowed; `address` empty for a shared one.
    bool allow(const std::string& address, Clock::time_point now);

private:
    std::size_t per_minute_, per_address_per_minute_;
    std::deque<Clock::time_point> all_;
    std::unordered_map<std::string, std::deque<Clock::time_point>> by_address_;
};

class Sessions {
public:
    using Clients = std::unordered_map<std::uint32_t, std::unique_ptr<Client>>;

    Sessions(Engine& engine, NetServer& server, const NetGameConfig& config);

    Client& add(const NetEvent& connected);
    Client* find(std::uint32_t peer);
    // A logged-in client by its player's name.
    Client* find_player(const std::string& name);
    Clients& clients() { return clients_; }
    std::size_t size() const { return clients_.size(); }

    // Starts logging the client in: false when refused at once (it was sent
    // "login_failed" and its connection closes). Otherwise its password is
    // checked, or a new account's hashed, off the game thread, and
    // finish_logins() completes the login.
    bool login(Client& c, const protocol::to_server::Login& login);
    // The logins whose passwords are done: the clients that play now (each
    // sent "login_ok"); the others were refused.
    std::vector<Client*> finish_logins();
    std::size_t logins_in_progress() const { return work_.in_progress(); }
    // The connection closed: logged with its reason; the player, if any,
    // leaves the game.
    void closed(Client& c, const std::string& reason);
    // Connections closed so far by the kind of reason (the reason without
    // the figures in parentheses after it).
    const std::map<std::string, std::uint64_t>& closed_by_reason() const { return closed_by_reason_; }
    void remove(std::uint32_t peer);
    // Closes a player's connection after the engine let the player go
    // itself; the reason reaches the client. False for no such player.
    bool kick(const std::string& name, const std::string& reason);
    // The chat lines of the round that the clients' receivers noted.
    ChatEncoding& chat_encoding() { return chat_encoding_; }

private:
    void refuse_login(Client& c, const std::string& reason);
    bool finish_login(Client& c, PasswordResult& r);

    Engine& engine_;
    NetServer& server_;
    Clients clients_;
    std::unordered_map<std::string, Client*> by_name_;   // logged-in clients only
    LoginThrottle throttle_;
    std::set<std::string> pending_names_;   // logins waiting for their password
    NewAccountLimit new_accounts_;
    std::map<std::string, std::uint64_t> closed_by_reason_;
    ChatEncoding chat_encoding_;   // shared by the clients' chat receivers
    PasswordWork work_;   // last: its threads stop first
};

}  // namespace engine::net
