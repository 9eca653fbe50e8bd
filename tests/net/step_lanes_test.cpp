// The updates after a step shared out over several lanes: a scripted scene
// through the real server sends every client exactly what one lane sends,
// and a fault in one client's updates drops only that client.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/engine_content.h"
#include "engine/map/map.h"
#include "engine/net/net_game.h"
#include "engine/net/step_workers.h"
#include "engine/net/ws_server.h"
#include "tests/support/world_fixture.h"

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

tolvane::PackageInfo lane_nodes() {
    return {"lanetest", {}, {}, [](tolvane::Core& core) {
                tolvane::ItemDef stone;
                stone.description = "Test stone";
                stone.groups = {{"oddly_breakable_by_hand", 3}};
                core.register_node("lanetest:stone", stone);
                tolvane::ItemDef hand;
                hand.tool_capabilities = tolvane::ToolCapabilities{};
                hand.tool_capabilities->groupcaps["oddly_breakable_by_hand"] =
                    tolvane::GroupCap{{{1, 0.1}, {2, 0.1}, {3, 0.1}}, 0, 3};
                core.register_item(":", hand);
            }};
}

// The text the network thread writes for a message.
std::string bytes_of(const engine::net::Outgoing& m) {
    if (m.shared) return m.shared->text();
    if (m.slices.empty() || !m.source) return m.text;
    std::string out;
    for (const auto& [offset, length] : m.slices) out.append(*m.source, offset, length);
    return out;
}

// A world and the real server's game side with clients fed in as the
// network threads would hand them over; every message each client is sent
// is kept, in order.
class LaneScene {
public:
    explicit LaneScene(int lanes)
        : world_({.packages = {lane_nodes()}, .settings = {{"password_hash_opslimit", "1"}}}) {
        engine::net::NetConfig config;
        config.port = 0;
        server_ = std::make_unique<engine::net::NetServer>(config);
        EXPECT_TRUE(server_->start().ok());
        engine::net::NetGameConfig game_config;
        game_config.step_workers = lanes;
        game_config.object_full_rate_range = 8;   // far objects' turns come into the scene
        game_ = std::make_unique<engine::net::NetGame>(world_.engine(), *server_, game_config);
        game_->set_send_tap([this](const auto& batches) {
            for (const auto& [peer, messages] : batches)
                for (const auto& m : messages) sent_[peer].push_back(bytes_of(m));
        });
    }
    ~LaneScene() {
        game_.reset();
        server_->stop();
    }

    test::WorldFixture& world() { return world_; }
    engine::net::NetGame& game() { return *game_; }
    const std::map<std::uint32_t, std::vector<std::string>>& sent() const { return sent_; }

    // Logs a player in from loopback, one at a time, with the world's clock
    // stopped while the password is checked: every run joins in the same step.
    tolvane::ObjectRef join(std::uint32_t peer, const std::string& name) {
        engine::net::NetEvent connected;
        connected.kind = engine::net::NetEvent::Kind::connected;
        connected.peer = peer;
        connected.address = "127.0.0.1";
        connected.loopback = true;
        game_->handle(connected);
        say(peer, {{"t", "login"}, {"name", name}, {"password", "pw"}, {"version", 1}});
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (game_->logins_in_progress() > 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
            game_->receive();
        }
        game_->receive();
        return world_.engine().get_player_by_name(name);
    }
    void say(std::uint32_t peer, const json& message) {
        engine::net::NetEvent e;
        e.peer = peer;
        e.text = message.dump();
        game_->handle(e);
    }
    void leave(std::uint32_t peer) {
        engine::net::NetEvent e;
        e.kind = engine::net::NetEvent::Kind::disconnected;
        e.peer = peer;
        e.text = "Connection closed";
        game_->handle(e);
    }
    void pump(double dtime = 0.05) {
        game_->receive();
        world_.step(1, dtime);
        game_->send_updates();
    }

private:
    test::WorldFixture world_;
    std::unique_ptr<engine::net::NetServer> server_;
    std::unique_ptr<engine::net::NetGame> game_;
    std::map<std::uint32_t, std::vector<std::string>> sent_;
};

json at(tolvane::Pos p) { return json::array({p.x, p.y, p.z}); }

// Eight players walking over a stone floor (one of them far across the map
// blocks), digging pillars and placing the stone, dropping it (items that
// fall), chatting to all and typing an unknown command; a sound, a HUD, a
// detached inventory for everybody and a nametag changing on the way; one
// player leaves.
std::map<std::uint32_t, std::vector<std::string>> run_scene(int lanes) {
    LaneScene s(lanes);
    test::WorldFixture& w = s.world();
    w.fill({-40, -1, -20}, {110, -1, 20}, "lanetest:stone");
    constexpr int kPlayers = 8;
    std::vector<tolvane::Pos> base;
    for (int i = 0; i < kPlayers; ++i) {
        const tolvane::Pos p{i == kPlayers - 1 ? 70.5 : i * 5.5, 0, static_cast<double>((i % 3) * 4) - 4};
        base.push_back(p);
        for (int y = 0; y < 3; ++y) w.set_node({p.x + 1, static_cast<double>(y), p.z + 1}, "lanetest:stone");
    }
    // Every block the players will be sent is in memory first: none is read
    // from storage on the loader thread, whose timing would vary the order
    // of the blocks from run to run.
    for (int bx = -5; bx <= 9; ++bx)
        for (int by = -3; by <= 3; ++by)
            for (int bz = -3; bz <= 3; ++bz)
                if (!w.engine().map().emerge_block({bx, by, bz})) {
                    ADD_FAILURE() << "block " << bx << "," << by << "," << bz << " not made";
                    return {};
                }
    std::vector<tolvane::ObjectRef> players;
    for (int i = 0; i < kPlayers; ++i) {
        players.push_back(s.join(100 + i, "p" + std::to_string(i)));
        if (!players.back()) {
            ADD_FAILURE() << "p" << i << " did not log in";
            return {};
        }
    }
    // The server puts each where it starts, and time passes for its
    // movement allowance to fill.
    for (int i = 0; i < kPlayers; ++i) players[i]->set_pos(base[i]);
    s.pump(1.2);
    tolvane::Inventory* shared = nullptr;
    for (int k = 0; k < 160; ++k) {
        for (int i = 0; i < kPlayers; ++i) {
            if (k >= 100 && i == 5) continue;
            // To and fro along x, the far one steadily on across block edges.
            const double run = i == kPlayers - 1 ? 0.2 * k : 0.15 * ((k / 40) % 2 == 0 ? k % 40 : 40 - k % 40);
            const tolvane::Pos p{base[i].x + run * (i % 2 == 0 ? 1 : -1), 0, base[i].z};
            s.say(100 + i, {{"t", "move"}, {"pos", at(p)}, {"yaw", 0.1 * k + i}});
        }
        const int who = (k / 10) % kPlayers;
        const tolvane::Pos pillar{base[who].x + 1, static_cast<double>((k / 80) % 3), base[who].z + 1};
        if (k % 10 == 1) s.say(100 + who, {{"t", "dig_start"}, {"pos", at(pillar)}});
        if (k % 10 == 4) s.say(100 + who, {{"t", "dig"}, {"pos", at(pillar)}});
        if (k % 10 == 6)
            s.say(100 + who, {{"t", "place"}, {"under", at({pillar.x, -1, pillar.z - 2})},
                              {"above", at({pillar.x, 0, pillar.z - 2})}});
        if (k % 15 == 8) s.say(100 + who, {{"t", "drop"}, {"count", 1}});
        if (k % 7 == 0) s.say(100 + (k / 7) % kPlayers, {{"t", "chat"}, {"text", "hello " + std::to_string(k)}});
        if (k % 13 == 5) s.say(100 + (k / 13) % kPlayers, {{"t", "chat"}, {"text", "/nope"}});
        if (k == 30) {
            tolvane::SoundParams near_p0;
            near_p0.pos = base[0];
            w.host().sound_play({"lane_ding", 1.0}, near_p0);
        }
        if (k == 40) {
            tolvane::HudElement e;
            e.text = "lanes";
            players[1]->hud_add(e);
        }
        if (k == 20) {
            shared = w.engine().content().create_detached("lanes", {}, "");
            shared->set_size("main", 4);
        }
        if (k == 60 && shared) shared->add_item("main", tolvane::ItemStack("lanetest:stone"));
        if (k == 55) {
            tolvane::ObjectProperties props = players[3]->get_properties();
            props.nametag = "three";
            players[3]->set_properties(props);
        }
        if (k == 100) s.leave(105);   // its player goes from the others' views
        s.pump();
    }
    return s.sent();
}

TEST(StepLanesTest, EveryClientIsSentTheSameBytesInTheSameOrderWithOneLaneOrFour) {
    const auto one = run_scene(1);
    const auto four = run_scene(4);
    ASSERT_FALSE(one.empty());
    // The scene is what it says: each kind of update reached somebody.
    std::set<std::string> kinds;
    for (const auto& [peer, messages] : one)
        for (const std::string& m : messages) kinds.insert(json::parse(m).value("t", ""));
    for (const char* kind : {"block", "object_add", "object_moves", "object_remove", "object_props", "chat", "inventory",
                             "sound", "hud_add", "detached_inventory", "time", "error"})
        EXPECT_TRUE(kinds.count(kind)) << "nobody was sent " << kind;
    ASSERT_EQ(one.size(), four.size());
    for (const auto& [peer, messages] : one) {
        SCOPED_TRACE("peer " + std::to_string(peer));
        ASSERT_TRUE(four.count(peer));
        const std::vector<std::string>& other = four.at(peer);
        const auto [a, b] = std::mismatch(messages.begin(), messages.end(), other.begin(), other.end());
        if (a != messages.end() || b != other.end())
            ADD_FAILURE() << "message " << (a - messages.begin()) << " of " << messages.size() << " / "
                          << other.size() << " differs:\n  one lane:   "
                          << (a != messages.end() ? a->substr(0, 300) : "(none)")
                          << "\n  four lanes: " << (b != other.end() ? b->substr(0, 300) : "(none)");
    }
}

TEST(StepLanesTest, AFaultInOneClientsUpdatesDropsThatClientAndTheOthersGoOn) {
    for (const int lanes : {1, 4}) {
        SCOPED_TRACE(std::to_string(lanes) + " lanes");
        LaneScene s(lanes);
        std::vector<tolvane::ObjectRef> players;
        for (int i = 0; i < 6; ++i) players.push_back(s.join(200 + i, "q" + std::to_string(i)));
        s.pump();
        // Text that is not UTF-8 cannot be written as JSON: the HUD message fails.
        tolvane::HudElement bad;
        bad.text = "\xff\xfe";
        ASSERT_TRUE(players[2]->hud_add(bad).has_value());
        s.world().host().sound_play({"after", 1.0}, {});
        EXPECT_NO_THROW(s.pump());
        EXPECT_FALSE(s.world().engine().is_player_connected("q2"));
        EXPECT_EQ(s.game().client_count(), 5u);
        EXPECT_TRUE(s.world().logged(tolvane::LogLevel::error, "the updates for q2 failed"));
        EXPECT_EQ(s.game().closed_by_reason().count("Server error"), 1u);
        // Everybody else heard the sound of that step.
        for (int i = 0; i < 6; ++i) {
            if (i == 2) continue;
            const auto& got = s.sent().at(200 + i);
            EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                                    [](const std::string& m) { return m.find("\"after\"") != std::string::npos; }))
                << "q" << i;
        }
        s.pump();
    }
}

TEST(StepLanesTest, EveryIndexRunsOnceOnSomeLaneInEveryRound) {
    struct Case {
        int lanes;
        std::size_t n, chunk;
    };
    for (const Case c : {Case{1, 10, 1}, Case{2, 1, 1}, Case{4, 3, 8}, Case{4, 1000, 1}, Case{4, 1000, 7},
                         Case{8, 257, 16}}) {
        SCOPED_TRACE(std::to_string(c.lanes) + " lanes, " + std::to_string(c.n) + " indices by " +
                     std::to_string(c.chunk));
        engine::net::StepWorkers workers(c.lanes);
        EXPECT_EQ(workers.lanes(), static_cast<unsigned>(c.lanes));
        for (int round = 0; round < 50; ++round) {
            std::vector<std::atomic<int>> runs(c.n);
            std::atomic<bool> bad_lane{false};
            workers.for_each(c.n, c.chunk, [&](std::size_t i, unsigned lane) {
                runs[i].fetch_add(1);
                if (lane >= workers.lanes()) bad_lane = true;
            });
            for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(runs[i].load(), 1) << "index " << i << ", round " << round;
            EXPECT_FALSE(bad_lane);
        }
    }
}

TEST(StepLanesTest, AnExceptionOnALaneIsThrownOnTheCallerAfterTheRound) {
    engine::net::StepWorkers workers(4);
    std::atomic<int> done{0};
    EXPECT_THROW(workers.for_each(400, 1,
                                  [&](std::size_t i, unsigned) {
                                      if (i == 123) throw std::runtime_error("lane fault");
                                      ++done;
                                  }),
                 std::runtime_error);
    // The pool still works afterwards.
    std::atomic<int> again{0};
    workers.for_each(400, 4, [&](std::size_t, unsigned) { ++again; });
    EXPECT_EQ(again.load(), 400);
}

}  // namespace
