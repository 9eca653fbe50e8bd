/*
 * Takes a connection from its arrival through login to its end. login() makes the quick checks and
 * queues the password work; finish_logins() later picks up the results and joins those who pass to
 * the game. A name is held in pending_names_ while its password is worked on and in by_name_ while
 * it plays, which keeps it from being used twice. clients_ owns the clients and by_name_ only
 * points at them, so closed() has to come before remove().
 */
#include "engine/net/sessions.h"

#include <algorithm>
#include <memory>

#include "engine/engine.h"
#include "protocol/codec.h"

namespace engine::net {

namespace to_client = protocol::to_client;

namespace {

// Accepts 1 to 20 ASCII letters, digits, "_" and "-". As "|" is not among them, login() can use it
// to join an address and a name.
bool valid_player_name(const std::string& name) {
    if (name.empty() || name.size() > 20) return false;
    return std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '-';
    });
}

}  // namespace

// A source's own wait holds for whatever name it tries. A name's wait holds only for sources that
// failed within kRecent themselves, so failures elsewhere do not keep a player out.
bool LoginThrottle::must_wait(const std::string& name, const std::string& source, Clock::time_point now) const {
    auto source_it = by_source_.find(source);
    if (source_it == by_source_.end()) return false;   // never failed lately: always heard
    if (now < source_it->second.next_allowed) return true;
    auto name_it = by_name_.find(name);
    return name_it != by_name_.end() && now < name_it->second.next_allowed &&
           now - source_it->second.last_failure < kRecent;
}

// Old entries are swept before the pointers are taken, since a sweep afterwards could erase what
// they point at.
void LoginThrottle::failed(const std::string& name, const std::string& source, Clock::time_point now) {
    forget_old(now);
    for (Entry* e : {&by_name_[name], &by_source_[source]}) {
        e->failures = std::min(e->failures + 1, 6);
        e->last_failure = now;
        // The wait doubles with each failure: 1, 2, 4, 8 and 16 seconds, then 30, as 1 << 5 is 32
        // and is cut. The cap of 6 on the count also keeps the shift small.
        e->next_allowed = now + std::chrono::seconds(std::min(30, 1 << (e->failures - 1)));
    }
}

void LoginThrottle::succeeded(const std::string& name, const std::string& source) {
    by_name_.erase(name);
    by_source_.erase(source);
}

void LoginThrottle::forget_old(Clock::time_point now) {
    // Bounded by what guessing can add in the window; swept only when large.
    for (auto* table : {&by_name_, &by_source_}) {
        // Below this size stale entries may stay: must_wait() compares times and does not rely on
        // their removal.
        if (table->size() < 4096) continue;
        std::erase_if(*table, [now](const auto& kv) { return now - kv.second.last_failure >= kRecent; });
    }
}

// Players on loopback all show the same address, so limits by address would make them pay for each
// other.
bool shares_address(const Client& c) { return c.loopback; }

Sessions::Sessions(Engine& engine, NetServer& server, const NetGameConfig& config)
    : engine_(engine),
      server_(server),
      new_accounts_(config.new_accounts_per_minute, config.new_accounts_per_address_per_minute),
      work_(engine.password_cost(), config.password_hash_threads, config.max_pending_logins) {}

Client& Sessions::add(const NetEvent& e) {
    auto c = std::make_unique<Client>();
    c->transport = &server_;
    c->peer = e.peer;
    c->address = e.address;
    c->loopback = e.loopback;
    c->tls = e.tls;
    c->queued_bytes = e.queued_bytes;
    Client& added = *c;
    clients_[e.peer] = std::move(c);
    return added;
}

Client* Sessions::find(std::uint32_t peer) {
    auto it = clients_.find(peer);
    return it == clients_.end() ? nullptr : it->second.get();
}

Client* Sessions::find_player(const std::string& name) {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

// The message goes before the disconnect, so that the client can learn the reason.
void Sessions::refuse_login(Client& c, const std::string& reason) {
    server_.send(c.peer, protocol::encode(to_client::LoginFailed{reason}));
    server_.disconnect(c.peer, reason);
}

// True means only that the password is being worked on; finish_logins() gives the outcome. The
// checks that cost little come first, so a refused login takes up no hashing thread.
bool Sessions::login(Client& c, const protocol::to_server::Login& m) {
    const std::string& name = m.name;
    auto refuse = [&](const std::string& reason) {
        refuse_login(c, reason);
        return false;
    };
    server_.admit(c.peer);   // it logs in: no deadline now, whatever the answer
    if (!valid_player_name(name)) return refuse("Invalid player name");
    if (!c.tls && !c.loopback) return refuse("Logins from other hosts need TLS");
    if (m.version != protocol::kVersion) return refuse("Unsupported protocol version");
    const auto now = LoginThrottle::Clock::now();
    const bool shared = shares_address(c);
    // On a shared address each name counts as a source of its own, such as "address|ann" beside
    // "address|bob".
    const std::string source = shared ? c.address + "|" + name : c.address;
    if (throttle_.must_wait(name, source, now)) return refuse("Too many attempts, wait");
    if (by_name_.count(name) || pending_names_.count(name)) return refuse("Already connected");
    // A ban names an address and a player; from a shared address only the
    // player is shut out.
    std::string ban = engine_.get_ban_description(name);
    if (ban.empty() && !shared) ban = engine_.get_ban_description(c.address);
    if (!ban.empty()) return refuse("Banned: " + ban);

    PasswordJob job{c.peer, name, m.password, std::nullopt};
    if (const auto account = engine_.game().get_account(name)) {
        job.stored = account->password_hash;
    } else if (!new_accounts_.allow(shared ? std::string() : c.address, now)) {
        // A first login makes the account, as many as the limits allow.
        return refuse("Too many new accounts, wait");
    }
    if (!work_.submit(std::move(job))) return refuse("Server busy, try again");
    // Set only once the job is queued, because it is the job's result that clears the pending flag
    // and the name again.
    c.login_pending = true;
    c.pending_source = source;
    pending_names_.insert(name);
    return true;
}

std::vector<Client*> Sessions::finish_logins() {
    std::vector<Client*> joined;
    for (PasswordResult& r : work_.take_finished()) {
        // The name is released even if its client has gone; otherwise it would be refused as
        // connected from then on.
        pending_names_.erase(r.name);
        Client* c = find(r.peer);
        if (!c || !c->login_pending) continue;   // gone meanwhile: nothing is made
        c->login_pending = false;
        if (finish_login(*c, r)) joined.push_back(c);
    }
    return joined;
}

// Runs on the game thread with the hash done. The world may have changed since login(), so what
// was checked there is not all taken for granted here.
bool Sessions::finish_login(Client& c, PasswordResult& r) {
    const std::string& name = r.name;
    auto refuse = [&](const std::string& reason) {
        refuse_login(c, reason);
        return false;
    };
    const auto now = LoginThrottle::Clock::now();
    if (r.new_account) {
        if (!r.hash) return refuse("Cannot store the password");
        if (engine_.game().get_account(name)) return refuse("Already connected");   // made meanwhile
        engine_.game().create_account(name, *r.hash);
    } else if (!r.matches) {
        throttle_.failed(name, c.pending_source, now);
        engine_.log(tolvane::LogLevel::action, "Wrong password for " + name + " from " + c.address);
        return refuse("Wrong password");
    }
    // The right password clears the failures even if the engine then refuses the player for
    // another reason.
    throttle_.succeeded(name, c.pending_source);

    auto joined = engine_.connect_player(name, c.address);
    if (!joined.player) return refuse(joined.refusal.empty() ? "Refused" : joined.refusal);
    c.logged_in = true;
    c.name = name;
    c.player = joined.player;
    by_name_[name] = &c;
    // Its chat lines come straight to it: no lookup by name for each line.
    c.chat = std::make_unique<ClientChat>(c, chat_encoding_);
    engine_.set_chat_receiver(name, c.chat.get());
    // The engine logs the join ("{name} [{address}] joins game."), for the
    // console as for the network.
    const tolvane::Pos pos = c.player->get_pos();
    c.send(protocol::encode(to_client::LoginOk{name, c.player->id(), {pos.x, pos.y, pos.z}, protocol::kVersion}));
    return true;
}

// Counts accounts over a sliding minute, and only those allowed. With a limit of 3 and accounts at
// 0, 10 and 20 seconds, a fourth is refused at 59 and allowed at 60. An empty address counts
// against the total alone.
bool NewAccountLimit::allow(const std::string& address, Clock::time_point now) {
    const auto window = std::chrono::minutes(1);
    auto expire = [&](std::deque<Clock::time_point>& q) {
        while (!q.empty() && now - q.front() >= window) q.pop_front();
    };
    expire(all_);
    if (all_.size() >= per_minute_) return false;
    if (!address.empty()) {
        // Swept before the address's queue is looked up, so the reference below is not taken to an
        // erased entry.
        if (by_address_.size() > 4096)
            std::erase_if(by_address_, [&](const auto& kv) { return kv.second.empty() || now - kv.second.back() >= window; });
        auto& q = by_address_[address];
        expire(q);
        if (q.size() >= per_address_per_minute_) return false;
        q.push_back(now);
    }
    all_.push_back(now);
    return true;
}

// Without the figures, closings of one kind share a single count in closed_by_reason_.
std::string reason_kind(const std::string& reason) {
    // Figures follow a reason in parentheses ("Too slow (4096 messages, ...)").
    const auto cut = reason.find(" (");
    return cut == std::string::npos ? reason : reason.substr(0, cut);
}

void Sessions::closed(Client& c, const std::string& reason) {
    // One line for every connection that ends, naming why, so an operator
    // can tell clients that left from clients the server dropped.
    const std::string who = c.name.empty() ? "connection from " + c.address
                                           : "connection of " + c.name + " from " + c.address;
    engine_.log(tolvane::LogLevel::action, who + (c.logged_in ? "" : " (not playing)") + " closed: " + reason);
    ++closed_by_reason_[reason_kind(reason)];
    // Also the way out for a kicked client: kick() has cleared logged_in and the name, which
    // another connection may hold by now.
    if (!c.logged_in) return;
    by_name_.erase(c.name);
    engine_.set_chat_receiver(c.name, nullptr);
    engine_.disconnect_player(c.name, reason == "Connection lost");
}

// Destroys the client, so pointers from find() or finish_logins() must not be used afterwards.
void Sessions::remove(std::uint32_t peer) { clients_.erase(peer); }

bool Sessions::kick(const std::string& name, const std::string& reason) {
    auto it = by_name_.find(name);
    if (it == by_name_.end()) return false;
    // The engine lets the player go itself; the connection only closes.
    Client& c = *it->second;
    // What is still waiting for the client is flushed before the disconnect.
    c.flush();
    c.logged_in = false;
    server_.disconnect(c.peer, reason);
    engine_.set_chat_receiver(name, nullptr);
    by_name_.erase(it);
    return true;
}

}  // namespace engine::net
