#include "engine/net/net_game.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "engine/engine.h"
#include "engine/net/client.h"
#include "protocol/codec.h"

namespace engine::net {

namespace {

// A client message decoded on the network thread.
struct DecodedMessage final : Decoded {
    protocol::DecodedToServer message;
};

std::shared_ptr<const Decoded> decode_message(std::string_view text) {
    auto d = std::make_shared<DecodedMessage>();
    d->message = protocol::decode_to_server(text);
    return d;
}

}  // namespace

NetGame::NetGame(Engine& engine, NetServer& server, NetGameConfig config)
    : engine_(engine),
      server_(server),
      config_(config),
      sessions_(engine, server, config_),
      replies_(engine, server, config_.max_bad_messages),
      sync_(engine),
      actions_(engine, config_, sessions_, replies_, sync_),
      blocks_(engine, config_.block_send_radius, config_.blocks_per_step, config_.blocks_per_step_total),
      objects_(engine, config_.object_view_range, config_.object_full_rate_range) {
    server_.set_decoder(decode_message);
    engine_.set_kick_sink([this](const std::string& name, const std::string& reason) { kick(name, reason); });
    engine_.set_form_sink([this](const std::string& name, const std::string& formname, const std::string& form) {
        deliver_form(name, formname, form);
    });
}

NetGame::~NetGame() {
    engine_.set_kick_sink({});
    engine_.set_form_sink({});
    // No client is sent anything once this goes (the lines of the players leaving).
    for (auto& [peer, c] : sessions_.clients())
        if (c->logged_in) engine_.set_chat_receiver(c->name, nullptr);
    for (auto& [peer, c] : sessions_.clients())
        if (c->logged_in) engine_.disconnect_player(c->name);
}

void NetGame::flush_all(std::vector<NetEvent> handled) {
    // One hand-over to the network thread for every client.
    std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>> all;
    all.reserve(sessions_.size());
    for (auto& [peer, c] : sessions_.clients()) {
        if (c->outbox.empty()) continue;
        c->outbox_sizes[0] = c->outbox_sizes[1];
        c->outbox_sizes[1] = c->outbox.size();
        all.emplace_back(peer, std::move(c->outbox));
        // A client is sent about as many messages each step as in the
        // steps before: room for them at once.
        c->outbox = {};
        c->outbox.reserve(std::max(c->outbox_sizes[0], c->outbox_sizes[1]));
    }
    server_.send_batches(std::move(all), std::move(handled));
}

void NetGame::receive() {
    auto events = server_.poll();
    for (auto& e : events) handle(e);
    for (Client* c : sessions_.finish_logins()) actions_.joined(*c);
    // The replies wait for the step's updates: one write per client and
    // step instead of two, a few milliseconds later. The events go along
    // with them, to be freed on the network threads.
    if (handled_.empty()) handled_ = std::move(events);
    else std::move(events.begin(), events.end(), std::back_inserter(handled_));
}

void NetGame::handle(const NetEvent& e) {
    switch (e.kind) {
    case NetEvent::Kind::connected:
        sessions_.add(e);
        break;
    case NetEvent::Kind::message:
        if (Client* c = sessions_.find(e.peer)) on_message(*c, e);
        break;
    case NetEvent::Kind::disconnected:
        on_disconnected(e.peer, e.text);
        break;
    }
}

void NetGame::on_message(Client& c, const NetEvent& e) {
    try {
        // Decoded on the network thread, or here when it was handed in as text.
        if (const auto* pre = dynamic_cast<const DecodedMessage*>(e.decoded.get())) {
            actions_.handle(c, pre->message);
        } else {
            actions_.handle(c, protocol::decode_to_server(e.text));
        }
    } catch (const std::exception& ex) {
        engine_.log(tolvane::LogLevel::info,
                    "malformed message from peer " + std::to_string(e.peer) + ": " + ex.what());
        if (Client* again = sessions_.find(e.peer)) replies_.bad_message(*again, "Malformed message");
    }
}

void NetGame::on_disconnected(std::uint32_t peer, const std::string& reason) {
    Client* c = sessions_.find(peer);
    if (!c) return;
    sessions_.closed(*c, reason);
    objects_.forget(*c);
    sessions_.remove(peer);
}

bool NetGame::kick(const std::string& player, const std::string& reason) { return sessions_.kick(player, reason); }

void NetGame::shutdown(const std::string& reason) {
    flush_all(std::exchange(handled_, {}));
    for (auto& [peer, c] : sessions_.clients()) server_.disconnect(peer, reason);
}

void NetGame::deliver_form(const std::string& player, const std::string& formname, const std::string& form) {
    Client* c = sessions_.find_player(player);
    if (!c) return;
    c->send(protocol::encode(protocol::to_client::Form{formname, form}));
    sync_.form_shown(*c, formname, form);
}

void NetGame::send_updates() {
    const bool send_time = engine_.game_time() - time_sent_at_ >= 5;
    std::shared_ptr<const SharedText> time_message;
    if (send_time) {
        time_sent_at_ = engine_.game_time();
        time_message = sync_.time_message();
    }
    ++step_;
    objects_.begin_step(step_);
    blocks_.begin_step(sessions_.size());
    // The budget fills with the server's own time: a server that lags
    // (its steps' time capped) is not made to send more to catch up.
    const double now = engine_.uptime();
    for (auto& [peer, cp] : sessions_.clients()) {
        Client& c = *cp;
        if (!c.logged_in || !c.player || !c.player->is_valid()) continue;
        if (c.queued_bytes) c.budget.update(c.queued_bytes->load(std::memory_order_relaxed), now,
                                            config_.client_bytes_per_second);
        blocks_.send(c);
        objects_.send(c);
        sync_.send_state(c);
        sync_.send_sounds(c, step_);
        if (send_time) c.send(time_message);
    }
    objects_.end_step();
    sync_.end_step();
    flush_all(std::exchange(handled_, {}));
}

}  // namespace engine::net
