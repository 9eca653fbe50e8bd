// The block streamer against the real engine, with the client's messages
// read straight from its outbox: whatever way the player goes (to and fro
// over a block's edge while its view still loads, on and back again), it
// is sent each block once per revision, a change in a block it holds in
// view at once, and in the end every block around it as it is now.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/map/map_block.h"
#include "engine/net/block_streamer.h"
#include "engine/net/client.h"
#include "tests/support/world_fixture.h"

namespace {

using json = nlohmann::json;
using Key = std::array<int, 3>;

tolvane::PackageInfo stone_package() {
    return {"streamtest", {}, {}, [](tolvane::Core& core) {
                tolvane::ItemDef stone;
                stone.description = "Test stone";
                core.register_node("streamtest:stone", stone);
            }};
}

// A player at the middle of block `b`.
tolvane::Pos middle_of(Key b) { return {b[0] * 16 + 8.5, b[1] * 16 + 8.5, b[2] * 16 + 8.5}; }

struct StreamedClient {
    static constexpr int kRadius = 2;

    test::WorldFixture world{{.packages = {stone_package()}}};
    engine::net::BlockStreamer streamer{world.engine(), kRadius, 1};   // one new block a step: the view loads slowly
    engine::net::Client client;
    std::map<Key, std::uint32_t> held;   // block -> revision the client was sent
    std::vector<std::string> faults;
    std::map<Key, int> sent_at;   // block -> the step it was last sent
    int step = 0;

    StreamedClient() {
        client.logged_in = true;
        client.player = world.add_player("walker", middle_of({0, 0, 0}));
    }

    std::uint32_t revision_of(Key b) {
        engine::MapBlock* block = world.engine().map().get_block({b[0], b[1], b[2]});
        return block ? block->revision() : 0;
    }
    Key centre() {
        const tolvane::Pos p = client.player->get_pos();
        return {static_cast<int>(std::floor(p.x / 16)), static_cast<int>(std::floor(p.y / 16)),
                static_cast<int>(std::floor(p.z / 16))};
    }
    static bool around(Key b, Key c) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(b[i] - c[i]) > kRadius) return false;
        return true;
    }

    // One step; `changed`: blocks changed since the last, which the client
    // held in view and must be sent again now.
    void run_step(const std::vector<Key>& changed = {}) {
        ++step;
        world.step();   // what the loader read joins the map
        std::map<Key, std::uint32_t> stale;
        for (const Key& b : changed)
            if (held.count(b) && around(b, centre())) stale[b] = revision_of(b);
        streamer.begin_step(1);
        streamer.send(client);
        for (const engine::net::Outgoing& m : client.outbox) {
            const json j = json::parse(m.shared ? m.shared->text() : m.text);
            if (j.value("t", "") != "block") continue;
            const Key b{j["pos"][0].get<int>(), j["pos"][1].get<int>(), j["pos"][2].get<int>()};
            // The revision of the copy sent: the block may have changed since
            // in the same step (a block generated beside it settles its light).
            const std::optional<std::uint32_t> sent = m.shared ? engine::net::block_message_revision(*m.shared)
                                                               : std::nullopt;
            const std::uint32_t rev = sent ? *sent : revision_of(b);
            auto [it, fresh] = held.try_emplace(b, rev);
            if (!fresh && it->second == rev)
                faults.push_back("step " + std::to_string(step) + ": block (" + std::to_string(b[0]) + "," +
                                 std::to_string(b[1]) + "," + std::to_string(b[2]) +
                                 ") sent twice with one revision, first at step " + std::to_string(sent_at[b]));
            sent_at[b] = step;
            it->second = rev;
            stale.erase(b);
        }
        client.outbox.clear();
        if (!stale.empty())
            faults.push_back("step " + std::to_string(step) + ": " + std::to_string(stale.size()) +
                             " changed blocks held in view were not sent again");
    }

    // Blocks around the player the client lacks or holds in an older
    // revision (each made now if the map has none yet, as a walk would).
    std::vector<Key> missing() {
        std::vector<Key> out;
        const Key c = centre();
        for (int z = -kRadius; z <= kRadius; ++z)
            for (int y = -kRadius; y <= kRadius; ++y)
                for (int x = -kRadius; x <= kRadius; ++x) {
                    const Key b{c[0] + x, c[1] + y, c[2] + z};
                    engine::MapBlock* block = world.engine().block_for_client({b[0], b[1], b[2]}, nullptr);
                    if (!block) continue;   // held unloaded
                    const std::uint32_t rev = block->revision();
                    auto it = held.find(b);
                    if (it == held.end() || it->second != rev) out.push_back(b);
                }
        return out;
    }
};

TEST(BlockStreamerTest, EveryBlockAroundArrivesOncePerRevisionWhereverThePlayerGoes) {
    // Routes through blocks; the view (125 blocks, one a step) is often
    // still loading when the player moves on.
    struct Route {
        const char* what;
        std::vector<Key> stops;
    };
    const std::vector<Route> routes = {
        {"to and fro over one edge", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}}},
        {"on and back again", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        {"round a corner", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}}},
        {"far away and back", {{0, 0, 0}, {1, 0, 0}, {9, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.what);
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(seed);
            StreamedClient s;
            std::mt19937 rng(seed);
            // A block the map does not have yet: it comes later, changed.
            const Key late_block{-1, 0, 1};
            const tolvane::Pos late = middle_of(late_block);
            s.world.unload(late);
            bool late_loaded = false;
            for (std::size_t stop = 0; stop < route.stops.size(); ++stop) {
                s.client.player->set_pos(middle_of(route.stops[stop]));
                // Short stops, and long ones where the walk gets far.
                const int steps = rng() % 3 ? 3 + static_cast<int>(rng() % 12) : 30 + static_cast<int>(rng() % 90);
                for (int i = 0; i < steps; ++i) {
                    // Changes all over: in view, behind the player, ahead of it.
                    std::vector<Key> changed;
                    for (int n = rng() % 4 ? 0 : 1; n > 0; --n) {
                        const Key b{static_cast<int>(rng() % 7) - 3, static_cast<int>(rng() % 5) - 2,
                                    static_cast<int>(rng() % 7) - 3};
                        const Key at{route.stops[stop][0] + b[0], route.stops[stop][1] + b[1],
                                     route.stops[stop][2] + b[2]};
                        if (at == late_block && !late_loaded) continue;
                        s.world.set_node(middle_of(at), rng() % 2 ? "streamtest:stone" : "air");
                        changed.push_back(at);
                    }
                    s.run_step(changed);
                }
                if (stop == route.stops.size() / 2) {
                    s.world.load(late);
                    late_loaded = true;
                    s.world.set_node(late, "streamtest:stone");
                }
            }
            // Standing still, the view completes: every block as it is now.
            for (int i = 0; i < 200 && !s.missing().empty(); ++i) s.run_step();
            EXPECT_EQ(s.missing(), std::vector<Key>{});
            EXPECT_EQ(s.faults, std::vector<std::string>{});
            // And stays so through changes, each sent once.
            for (const Key& b : std::vector<Key>{{0, 0, 0}, {1, 0, 0}, {-2, 1, 2}}) {
                if (!StreamedClient::around(b, s.centre())) continue;
                s.world.set_node(middle_of(b), "streamtest:stone");
                s.world.set_node(middle_of(b), "air");
                s.run_step({b});
            }
            EXPECT_EQ(s.missing(), std::vector<Key>{});
            EXPECT_EQ(s.faults, std::vector<std::string>{});
        }
    }
}

// A block the player left behind changes while it is out of view: when the
// player comes back, the walk sends it again, also when the blocks it keeps
// from two centres ago would cover it (their changes were followed only
// while they were around the player).
TEST(BlockStreamerTest, ABlockThatChangedOutOfViewIsSentAgainOnComingBack) {
    struct Stop {
        Key at;
        int steps;
        std::vector<Key> changes;   // made before its first step
    };
    struct Case {
        const char* what;
        std::vector<Stop> stops;
    };
    const std::vector<Case> cases = {
        {"every block sent, one along and back", {{{0, 0, 0}, 130, {}}, {{1, 0, 0}, 1, {{-2, 0, 0}}}, {{0, 0, 0}, 1, {}}}},
        {"still loading, one along and back",
         {{{0, 0, 0}, 40, {}}, {{1, 0, 0}, 2, {{-2, -2, -2}}}, {{0, 0, 0}, 1, {}}}},
        {"two along and back",
         {{{0, 0, 0}, 130, {}}, {{1, 0, 0}, 1, {}}, {{2, 0, 0}, 1, {{-1, 0, 0}, {0, 0, 0}}}, {{1, 0, 0}, 1, {}},
          {{0, 0, 0}, 1, {}}}},
        {"to and fro, then a block behind the last turn",
         {{{0, 0, 0}, 130, {}}, {{1, 0, 0}, 1, {}}, {{0, 0, 0}, 1, {}}, {{-1, 0, 0}, 1, {{2, 0, 0}}}, {{0, 0, 0}, 1, {}},
          {{1, 0, 0}, 1, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamedClient s;
        for (const Stop& stop : c.stops) {
            s.client.player->set_pos(middle_of(stop.at));
            for (const Key& b : stop.changes) s.world.set_node(middle_of(b), "streamtest:stone");
            s.run_step(stop.changes);
            for (int i = 1; i < stop.steps; ++i) s.run_step();
        }
        for (int i = 0; i < 200 && !s.missing().empty(); ++i) s.run_step();
        EXPECT_EQ(s.missing(), std::vector<Key>{});
        EXPECT_EQ(s.faults, std::vector<std::string>{});
    }
}

// One lane takes each client's changed blocks and then its walk, and a
// walk may change a block that was offered to the clients before it (a
// block generated beside it). The clients after it must get the block as
// it is now, and the ones before it get it again next step: in the end
// every client holds the same copy.
TEST(BlockStreamerTest, ABlockChangedBetweenTwoClientsOffersReachesBothAsItIsNow) {
    test::WorldFixture world{{.packages = {stone_package()}}};
    engine::net::BlockStreamer streamer{world.engine(), StreamedClient::kRadius, 200};
    std::array<engine::net::Client, 2> clients;
    std::array<std::map<Key, std::string>, 2> last_copy;   // block -> the last block message
    const auto take = [&](std::size_t i) {
        for (const engine::net::Outgoing& m : clients[i].outbox) {
            const std::string text = m.shared ? m.shared->text() : m.text;
            const json j = json::parse(text);
            if (j.value("t", "") != "block") continue;
            last_copy[i][{j["pos"][0].get<int>(), j["pos"][1].get<int>(), j["pos"][2].get<int>()}] = text;
        }
        clients[i].outbox.clear();
    };
    for (std::size_t i = 0; i < clients.size(); ++i) {
        clients[i].logged_in = true;
        clients[i].player = world.add_player("viewer" + std::to_string(i), middle_of({0, 0, 0}));
    }
    const Key changed{1, 0, 0};
    // Until both hold the block (stored blocks come from the loader thread).
    for (int step = 0; step < 2000 && !(last_copy[0].count(changed) && last_copy[1].count(changed)); ++step) {
        if (step > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        world.step();
        streamer.begin_step(clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i) {
            streamer.send(clients[i]);
            take(i);
        }
    }
    ASSERT_EQ(last_copy[0].count(changed), 1u);
    ASSERT_EQ(last_copy[1].count(changed), 1u);
    world.set_node(middle_of(changed), "streamtest:stone");
    world.step();
    streamer.begin_step(clients.size());
    streamer.send_changed(clients[0]);
    take(0);
    // Changed again while the step's offers go on.
    world.set_node(middle_of(changed) + tolvane::Pos{1, 0, 0}, "streamtest:stone");
    streamer.send_changed(clients[1]);
    take(1);
    for (int step = 0; step < 2; ++step) {
        world.step();
        streamer.begin_step(clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i) {
            streamer.send(clients[i]);
            take(i);
        }
    }
    EXPECT_EQ(last_copy[0][changed], last_copy[1][changed]);
}

}  // namespace
