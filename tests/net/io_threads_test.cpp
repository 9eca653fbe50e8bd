// Connections spread over several network threads: each client still gets
// everything it is sent, in order, whichever thread serves it, and the
// server's stop reaches every one. The byte budget that holds far objects'
// moves back when a client is sent too much.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bot/lib/bot_client.h"
#include "engine/net/byte_budget.h"
#include "engine/net/client.h"
#include "engine/net/ws_server.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

TEST(NetworkThreadsTest, ManyClientsOnSeveralThreadsReceiveEverythingInOrder) {
    engine::net::NetConfig cfg;
    cfg.port = 0;
    cfg.io_threads = 4;
    engine::net::NetServer server(cfg);
    ASSERT_TRUE(server.start().ok());
    EXPECT_EQ(server.network_threads(), 4u);
    const int clients = 24;
    std::vector<std::unique_ptr<bot::BotClient>> bots;
    for (int i = 0; i < clients; ++i) {
        bots.push_back(std::make_unique<bot::BotClient>());
        ASSERT_TRUE(bots.back()->connect("127.0.0.1", server.port()).ok());
    }
    std::vector<std::uint32_t> peers;
    for (int i = 0; i < 500 && peers.size() < static_cast<std::size_t>(clients); ++i) {
        for (const auto& e : server.poll())
            if (e.kind == engine::net::NetEvent::Kind::connected) peers.push_back(e.peer);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(peers.size(), static_cast<std::size_t>(clients));
    std::set<std::uint32_t> threads_used;
    for (std::uint32_t p : peers) threads_used.insert(p % 4);
    EXPECT_EQ(threads_used.size(), 4u) << "the connections are spread over every thread";

    // Hand-overs of every kind of message: a text of each client's own, one
    // text shared by all, and slices of a source shared by all.
    const int rounds = 40;
    auto source = std::make_shared<const std::string>(R"(xx{"t":"chat","n":"slice"}yy)");
    for (int r = 0; r < rounds; ++r) {
        auto shared = engine::net::ready_text(json{{"t", "chat"}, {"n", "shared " + std::to_string(r)}}.dump());
        std::vector<std::pair<std::uint32_t, std::vector<engine::net::Outgoing>>> batches;
        for (std::uint32_t p : peers) {
            std::vector<engine::net::Outgoing> out;
            out.emplace_back(json{{"t", "chat"}, {"n", std::to_string(p) + " " + std::to_string(r)}}.dump());
            out.emplace_back(shared);
            engine::net::Outgoing sliced;
            sliced.source = source;
            sliced.slices = {{2, 8}, {10, 16}};
            out.push_back(std::move(sliced));
            batches.emplace_back(p, std::move(out));
        }
        server.send_batches(std::move(batches));
        if (r % 10 == 0) std::this_thread::sleep_for(1ms);
    }
    for (std::uint32_t p : peers) server.send(p, R"({"t":"time","time":1})");
    // Connections are announced from several threads, so the order of the
    // events need not be the order of connecting: each bot learns its peer
    // from its first message, and every peer must be some bot's.
    std::set<std::string> peers_seen;
    for (int i = 0; i < clients; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(bots[i]->wait_for("time", 10s));
        const auto got = bots[i]->received();
        ASSERT_EQ(got.size(), static_cast<std::size_t>(rounds * 3 + 1));
        const std::string first = json::parse(got[0].json)["n"];
        const std::string me = first.substr(0, first.find(' '));
        EXPECT_TRUE(peers_seen.insert(me).second) << "two bots got the messages of peer " << me;
        for (int r = 0; r < rounds; ++r) {
            EXPECT_EQ(json::parse(got[r * 3].json)["n"], me + " " + std::to_string(r));
            EXPECT_EQ(json::parse(got[r * 3 + 1].json)["n"], "shared " + std::to_string(r));
            EXPECT_EQ(got[r * 3 + 2].json, R"({"t":"chat","n":"slice"})");
        }
    }
    std::set<std::string> peer_names;
    for (std::uint32_t p : peers) peer_names.insert(std::to_string(p));
    EXPECT_EQ(peers_seen, peer_names);
    EXPECT_EQ(server.traffic().messages_out, static_cast<std::uint64_t>(clients * (rounds * 3 + 1)));
    EXPECT_GT(server.network_cpu_seconds(), 0);

    // Stopping closes every connection, on every thread, with the reason.
    server.stop();
    for (int i = 0; i < clients; ++i) {
        auto bye = bots[i]->wait_for("disconnect", 5s);
        ASSERT_TRUE(bye) << i;
        EXPECT_EQ(json::parse(bye->json).value("reason", ""), "Server shutting down");
    }
    EXPECT_EQ(server.connection_count(), 0u);
}

TEST(NetworkThreadsTest, TheDefaultFollowsTheCores) {
    const int n = engine::net::default_network_threads();
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 8);
    if (cores >= 4) {
        EXPECT_LE(n, (cores + 3) / 4);
    }
}

// Steps of 0.05 s against a budget of 1000 bytes a second: what was queued
// by each step (the running count) and whether far moves then wait.
TEST(ByteBudgetTest, OverWhileMoreWasQueuedThanASecondsWorthAndBackOnceItRefilled) {
    struct Case {
        const char* what;
        double rate;
        std::vector<std::uint64_t> queued;   // running count at each step
        std::vector<bool> over;
    };
    const std::vector<Case> cases = {
        {"no budget", 0, {0, 100000, 200000}, {false, false, false}},
        {"a second's worth at once is allowed", 1000, {1000, 1000, 1000}, {false, false, false}},
        {"steady at the rate", 1000, {50, 100, 150, 200, 250}, {false, false, false, false, false}},
        // 3000 at once: 2000 over, paid back at 50 a step (40 steps).
        {"a burst waits until refilled", 1000, {3000, 3000, 3000}, {true, true, true}},
        {"the refill never exceeds a second's worth", 1000, {0, 0, 0, 0, 0, 1500}, {false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::net::ByteBudget b;
        for (std::size_t i = 0; i < c.queued.size(); ++i) {
            b.update(c.queued[i], 0.05 * static_cast<double>(i), c.rate);
            EXPECT_EQ(b.over(), c.over[i]) << "step " << i;
        }
    }
    // Paid back: 2000 over at 1000 a second is within the budget again after 2 s.
    engine::net::ByteBudget b;
    b.update(3000, 0, 1000);
    b.update(3000, 1.9, 1000);
    EXPECT_TRUE(b.over());
    b.update(3000, 2.05, 1000);
    EXPECT_FALSE(b.over());
}

}  // namespace
