#include "engine/net/net_game.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <string>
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
    if (const int lanes = config_.step_workers > 0 ? config_.step_workers : default_step_workers(); lanes > 1)
        workers_ = std::make_unique<StepWorkers>(lanes);
    lanes_always_ = config_.step_workers > 1;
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
        c->settle_chat();
        if (c->outbox.empty()) continue;
        c->outbox_sizes[0] = c->outbox_sizes[1];
        c->outbox_sizes[1] = c->outbox.size();
        all.emplace_back(peer, std::move(c->outbox));
        // A client is sent about as many messages each step as in the
        // steps before: room for them at once.
        c->outbox = {};
        c->outbox.reserve(std::max(c->outbox_sizes[0], c->outbox_sizes[1]));
    }
    // Every client's chat lines are in its outbox now.
    sessions_.chat_encoding().clear();
    if (send_tap_) send_tap_(all);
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

void NetGame::drop_failed(std::uint32_t peer, const std::string& what) {
    Client* c = sessions_.find(peer);
    if (!c) return;
    engine_.log(tolvane::LogLevel::error, "the updates for " + (c->name.empty() ? c->address : c->name) +
                                              " failed: " + what);
    // What was made of this step's messages is not sent.
    c->outbox.clear();
    server_.disconnect(peer, "Server error");
    on_disconnected(peer, "Server error (" + what + ")");
}

void NetGame::send_updates() {
    const bool send_time = engine_.game_time() - time_sent_at_ >= 5;
    std::shared_ptr<const SharedText> time_message;
    if (send_time) {
        time_sent_at_ = engine_.game_time();
        time_message = sync_.time_message();
    }
    ++step_;
    // Left to choose, the lanes share the work out once it takes 3 ms on
    // one, and stop below half of that: each sharing costs the threads'
    // waking, about 0.1 ms of processor time for each of them.
    const bool share = workers_ && (lanes_always_ || lane_work_seconds_ >= (shared_last_ ? 0.0015 : 0.003));
    const unsigned lanes = share ? workers_->lanes() : 1;
    shared_last_ = share;
    objects_.begin_step(step_, lanes);
    blocks_.begin_step(sessions_.size());
    sync_.begin_step(lanes);
    playing_.clear();
    for (auto& [peer, cp] : sessions_.clients())
        if (cp->logged_in && cp->player && cp->player->is_valid()) playing_.push_back(cp.get());
    failed_.assign(playing_.size(), std::string());
    auto guarded = [&](std::size_t i, auto&& work) {
        try {
            work(*playing_[i]);
        } catch (const std::exception& e) {
            failed_[i] = e.what();
            if (failed_[i].empty()) failed_[i] = "error";
        } catch (...) {
            failed_[i] = "unknown error";
        }
    };
    // The budget fills with the server's own time: a server that lags
    // (its steps' time capped) is not made to send more to catch up.
    const double now = engine_.uptime();
    // Three parts for each client, in this order: the first and the last
    // only read the world and write the client's own records and outbox
    // (on any lane), the middle one asks the engine (on the game thread).
    auto changed = [&](Client& c, unsigned) {
        c.settle_chat();
        if (c.queued_bytes) c.budget.update(c.queued_bytes->load(std::memory_order_relaxed), now,
                                            config_.client_bytes_per_second);
        blocks_.send_changed(c);
    };
    auto ask_engine = [&](Client& c) {
        blocks_.walk(c);
        objects_.prepare(c);
        sync_.prepare(c, step_);
    };
    auto rest = [&](Client& c, unsigned lane) {
        objects_.send(c, lane);
        sync_.send(c, lane);
        if (send_time) c.send(time_message);
    };
    const std::size_t n = playing_.size();
    using Clock = std::chrono::steady_clock;
    if (lanes <= 1) {
        // Only the parts the lanes would take are timed.
        Clock::duration lane_work{};
        for (std::size_t i = 0; i < n; ++i) {
            const auto t0 = Clock::now();
            guarded(i, [&](Client& c) { changed(c, 0); });
            const auto t1 = Clock::now();
            if (failed_[i].empty()) guarded(i, ask_engine);
            const auto t2 = Clock::now();
            if (failed_[i].empty()) guarded(i, [&](Client& c) { rest(c, 0); });
            lane_work += (t1 - t0) + (Clock::now() - t2);
        }
        lane_work_seconds_ = std::chrono::duration<double>(lane_work).count();
    } else {
        // What the clients share, made before the lanes read it.
        blocks_.make_changed_messages();
        // A few clients at a time from a shared counter: clients in a crowd
        // cost more than those alone, and the lanes even it out.
        const std::size_t chunk = std::max<std::size_t>(1, n / (lanes * 16));
        // Each lane's busy time, added up: the work as on one lane (the
        // threads' waking and waiting not counted).
        lane_busy_.resize(lanes);
        for (LaneBusy& b : lane_busy_) b.time = {};
        workers_->for_each(n, chunk, [&](std::size_t i, unsigned lane) {
            const auto t0 = Clock::now();
            guarded(i, [&](Client& c) { changed(c, lane); });
            lane_busy_[lane].time += Clock::now() - t0;
        });
        for (std::size_t i = 0; i < n; ++i)
            if (failed_[i].empty()) guarded(i, ask_engine);
        workers_->for_each(n, chunk, [&](std::size_t i, unsigned lane) {
            const auto t0 = Clock::now();
            if (failed_[i].empty()) guarded(i, [&](Client& c) { rest(c, lane); });
            lane_busy_[lane].time += Clock::now() - t0;
        });
        Clock::duration busy{};
        for (const LaneBusy& b : lane_busy_) busy += b.time;
        lane_work_seconds_ = std::chrono::duration<double>(busy).count();
    }
    objects_.end_step();
    sync_.end_step();
    std::vector<std::pair<std::uint32_t, std::string>> failures;
    for (std::size_t i = 0; i < playing_.size(); ++i)
        if (!failed_[i].empty()) failures.emplace_back(playing_[i]->peer, std::move(failed_[i]));
    playing_.clear();
    for (const auto& [peer, what] : failures) drop_failed(peer, what);
    flush_all(std::exchange(handled_, {}));
}

}  // namespace engine::net
