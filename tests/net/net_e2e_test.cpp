// Players connect through the real network: a server on loopback driven by
// the world fixture, and bot clients speaking the protocol.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>

#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <zstd.h>

#include "bot/lib/bot_client.h"
#include "builtin/game/auth.h"
#include "engine/engine.h"
#include "engine/map/map_block.h"
#include "engine/net/metrics.h"
#include "engine/net/net_game.h"
#include "engine/net/ws_server.h"
#include "protocol/base64.h"
#include "protocol/codec.h"
#include "protocol/messages.h"
#include "tests/support/files.h"
#include "tests/support/world_fixture.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using ::bot::BotClient;
using ::bot::Received;

namespace {

// CPU time of the calling thread.
std::chrono::nanoseconds thread_cpu_time() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

namespace {

tolvane::PackageInfo test_nodes() {
    return {"nettest", {}, {}, [](tolvane::Core& core) {
                tolvane::ItemDef stone;
                stone.description = "Test stone";
                stone.groups = {{"oddly_breakable_by_hand", 3}};
                core.register_node("nettest:stone", stone);
                tolvane::ItemDef slow;
                slow.description = "Test stone that takes a while";
                slow.groups = {{"slow_by_hand", 1}};
                core.register_node("nettest:slow", slow);
                tolvane::ItemDef hand;
                hand.tool_capabilities = tolvane::ToolCapabilities{};
                hand.tool_capabilities->groupcaps["oddly_breakable_by_hand"] =
                    tolvane::GroupCap{{{1, 0.1}, {2, 0.1}, {3, 0.1}}, 0, 3};
                hand.tool_capabilities->groupcaps["slow_by_hand"] = tolvane::GroupCap{{{1, 1.5}}, 0, 1};
                core.register_item(":", hand);
            }};
}

// A server on a free loopback port over a fixture world; the test thread
// pumps it while it waits for what bots receive.
class NetServerFixture {
public:
    explicit NetServerFixture(engine::net::NetConfig config = {},
                              std::vector<test::Package> packages = {test_nodes()},
                              engine::net::NetGameConfig game_config = {},
                              std::string password_passes = "1")
        : world_({.packages = std::move(packages), .settings = {{"password_hash_opslimit", password_passes}}}),
          config_(std::move(config)),
          game_config_(std::move(game_config)) {
        config_.port = 0;
        open();
    }
    ~NetServerFixture() { close(); }

    // Closes every connection, shuts the world down (saving it) and starts
    // it and the server again on a new port; clients log in anew.
    void restart() {
        close();
        world_.restart();
        open();
    }

    test::WorldFixture& world() { return world_; }
    engine::net::NetServer& server() { return *server_; }
    engine::net::NetGame& game() { return *game_; }
    std::uint16_t port() const { return server_->port(); }
    // The longest pump so far in this thread's CPU time: the most work the
    // game thread did at once (a busy machine's preemption does not count).
    std::chrono::nanoseconds longest_pump() const { return longest_pump_; }
    void reset_longest_pump() { longest_pump_ = {}; }

    // The game time each pump moves on.
    double step_seconds = 0.05;

    void pump_once() {
        const auto t0 = thread_cpu_time();
        game_->receive();
        world_.step(1, step_seconds);
        game_->send_updates();
        longest_pump_ = std::max(longest_pump_, thread_cpu_time() - t0);
    }
    // Pumps until `done` or the timeout; true when done.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            pump_once();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    std::optional<Received> await(BotClient& bot, const std::string& type,
                                  const std::function<bool(const Received&)>& match = {}) {
        std::optional<Received> got;
        pump_until([&] {
            got = bot.wait_for(type, 1ms, match);
            return got.has_value();
        });
        return got;
    }
    std::unique_ptr<BotClient> connect() {
        auto bot = std::make_unique<BotClient>();
        const tolvane::Result<void> connected = bot->connect("127.0.0.1", port());
        EXPECT_TRUE(connected) << connected.error().message;
        return bot;
    }
    // Connects and logs in; null (and a test failure naming the reason) when refused.
    std::unique_ptr<BotClient> join(const std::string& name, const std::string& password) {
        auto bot = connect();
        const tolvane::Result<void> logged_in = login(*bot, name, password);
        if (logged_in) return bot;
        ADD_FAILURE() << name << " could not log in: " << logged_in.error().message;
        return nullptr;
    }
    // Logs in while pumping; the server's reason when it refuses.
    tolvane::Result<void> login(BotClient& bot, const std::string& name, const std::string& password) {
        bot.send_raw(json{{"t", "login"}, {"name", name}, {"password", password}, {"version", 1}}.dump());
        auto r = await(bot, "", [](const Received& m) { return m.type == "login_ok" || m.type == "login_failed"; });
        if (!r) return tolvane::Error("no answer");
        if (r->type == "login_failed") return tolvane::Error(json::parse(r->json).value("reason", ""));
        return {};
    }

    // A client from another host over TLS, fed to the server as the network
    // thread would hand it over (every bot connects from loopback): whether
    // its login got the player in. Its connection is closed afterwards.
    bool remote_login(const std::string& address, const std::string& name, const std::string& password) {
        const std::uint32_t peer = next_remote_peer_++;
        engine::net::NetEvent connected;
        connected.kind = engine::net::NetEvent::Kind::connected;
        connected.peer = peer;
        connected.address = address;
        connected.tls = true;
        game_->handle(connected);
        engine::net::NetEvent login;
        login.peer = peer;
        login.text = json{{"t", "login"}, {"name", name}, {"password", password}, {"version", 1}}.dump();
        game_->handle(login);
        // The password is checked off the game thread.
        pump_until([&] { return game_->logins_in_progress() == 0; });
        const bool in = world_.engine().is_player_connected(name);
        if (!in) {
            engine::net::NetEvent closed;
            closed.kind = engine::net::NetEvent::Kind::disconnected;
            closed.peer = peer;
            closed.text = "Connection closed";
            game_->handle(closed);
        }
        return in;
    }

private:
    void open() {
        server_ = std::make_unique<engine::net::NetServer>(config_);
        const tolvane::Result<void> started = server_->start();
        started_ = started.ok();
        EXPECT_TRUE(started_) << started.error().message;
        game_ = std::make_unique<engine::net::NetGame>(world_.engine(), *server_, game_config_);
    }
    void close() {
        game_.reset();
        if (server_) server_->stop();
    }

    std::uint32_t next_remote_peer_ = 1u << 30;
    std::chrono::nanoseconds longest_pump_{};
    test::WorldFixture world_;
    engine::net::NetConfig config_;
    engine::net::NetGameConfig game_config_;
    std::unique_ptr<engine::net::NetServer> server_;
    std::unique_ptr<engine::net::NetGame> game_;
    bool started_ = false;
};

// What a refused login said; "logged in" when it was not refused.
std::string refusal(const tolvane::Result<void>& login) { return login ? "logged in" : login.error().message; }

bool is_node_message(const Received& m, int x, int y, int z) {
    auto j = json::parse(m.json);
    return j.value("t", "") == "block" && j["pos"] == json::array({x >> 4, y >> 4, z >> 4});
}

TEST(NetworkTest, ChatReachesTheOtherPlayer) {
    NetServerFixture s;
    auto alice = s.join("alice", "pw1");
    ASSERT_TRUE(alice);
    auto bob = s.join("bob", "pw2");
    ASSERT_TRUE(bob);
    alice->chat("hello bob");
    auto line = s.await(*bob, "chat", [](const Received& m) {
        return json::parse(m.json).value("text", "") == "<alice> hello bob";
    });
    EXPECT_TRUE(line.has_value());
}

// A line cut to the longest chat line never ends inside a character, so it
// reaches the others instead of failing to be written as text.
TEST(NetworkTest, AnOverlongChatLineIsCutBetweenCharacters) {
    NetServerFixture s;
    auto alice = s.join("alice", "pw1");
    ASSERT_TRUE(alice);
    auto bob = s.join("bob", "pw2");
    ASSERT_TRUE(bob);
    const std::string text = std::string(499, 'a') + "\xc3\xa9tude";   // "é" straddles byte 500
    alice->chat(text);
    auto line = s.await(*bob, "chat", [](const Received& m) {
        return json::parse(m.json).value("text", "").rfind("<alice> aaa", 0) == 0;
    });
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(json::parse(line->json).value("text", ""), "<alice> " + std::string(499, 'a'));
}

// One login, one line in the log, with the name and the address.
TEST(NetworkTest, EachLoginIsLoggedOnce) {
    NetServerFixture s;
    auto alice = s.join("alice", "pw1");
    ASSERT_TRUE(alice);
    int lines = 0;
    for (const auto& [level, line] : s.world().log_lines())
        if (line.find("alice") != std::string::npos && line.find("joins game") != std::string::npos) {
            ++lines;
            EXPECT_EQ(level, tolvane::LogLevel::action);
            EXPECT_EQ(line, "alice [127.0.0.1] joins game.");
        }
    EXPECT_EQ(lines, 1);
}

TEST(NetworkTest, WrongPasswordIsRefusedAndSlowsTheNextTry) {
    NetServerFixture s;
    {
        auto bot = s.join("carol", "secret");
        ASSERT_TRUE(bot);
    }
    s.pump_until([] { return false; }, 200ms);   // let the first session leave
    {
        auto bot = s.connect();
        EXPECT_EQ(refusal(s.login(*bot, "carol", "wrong")), "Wrong password");
    }
    {
        auto bot = s.connect();
        EXPECT_EQ(refusal(s.login(*bot, "carol", "secret")), "Too many attempts, wait");
    }
}

TEST(NetworkTest, InvalidNamesAreRefusedBeforeAnythingIsStored) {
    NetServerFixture s;
    for (const std::string& name : std::vector<std::string>{"", "has space", "semi:colon", std::string(21, 'a')}) {
        auto bot = s.connect();
        EXPECT_EQ(refusal(s.login(*bot, name, "x")), "Invalid player name") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(s.world().world_dir() / "auth.txt") &&
                 std::filesystem::file_size(s.world().world_dir() / "auth.txt") > 0);
}

TEST(NetworkTest, BothPlayersSeePlacedAndDugNodes) {
    NetServerFixture s;
    auto alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    auto bob = s.join("bob", "b");
    ASSERT_TRUE(bob);
    s.world().set_node({2, 0, 0}, "nettest:stone");
    ASSERT_TRUE(s.await(*bob, "block", [](const Received& m) { return is_node_message(m, 2, 0, 0); }));

    // Alice digs the stone; Bob is sent the changed block without it.
    alice->dig_start(2, 0, 0);
    s.pump_until([] { return false; }, 200ms);
    alice->dig(2, 0, 0);
    ASSERT_TRUE(s.pump_until([&] { return s.world().node({2, 0, 0}).name == "air"; }));
    auto changed = s.await(*bob, "block", [](const Received& m) {
        return is_node_message(m, 2, 0, 0) && json::parse(m.json)["names"] == json::array({"air"});
    });
    EXPECT_TRUE(changed.has_value());
}

// A client draws node boxes and times digs from the definitions alone: they
// carry the boxes, what param2 means and the tools' dig figures.
TEST(NetworkTest, ItemDefinitionsCarryNodeBoxesParam2AndToolFigures) {
    tolvane::PackageInfo shapes{"shapes", {}, {}, [](tolvane::Core& core) {
                             tolvane::ItemDef slab;
                             slab.drawtype = tolvane::DrawType::nodebox;
                             slab.paramtype = tolvane::ParamType::light;
                             slab.paramtype2 = tolvane::ParamType2::facedir;
                             slab.node_box = tolvane::NodeBox{"fixed", {{-0.5, -0.5, -0.5, 0.5, 0, 0.5}}, {}, {}, {}};
                             slab.selection_box = tolvane::NodeBox{"fixed", {{-0.5, -0.5, -0.5, 0.5, 0, 0.5}}, {}, {}, {}};
                             slab.groups = {{"cracky", 2}};
                             core.register_node("shapes:slab", slab);
                             tolvane::ItemDef ladder;
                             ladder.drawtype = tolvane::DrawType::signlike;
                             ladder.paramtype2 = tolvane::ParamType2::wallmounted;
                             ladder.climbable = true;
                             core.register_node("shapes:ladder", ladder);
                             core.register_node("shapes:block", tolvane::ItemDef{});
                             tolvane::ItemDef pick;
                             pick.tool_capabilities = tolvane::ToolCapabilities{};
                             pick.tool_capabilities->full_punch_interval = 0.9;
                             pick.tool_capabilities->max_drop_level = 1;
                             pick.tool_capabilities->groupcaps["cracky"] =
                                 tolvane::GroupCap{{{1, 4.0}, {2, 1.6}, {3, 0.8}}, 20, 1};
                             pick.tool_capabilities->damage_groups = {{"fleshy", 4}};
                             core.register_tool("shapes:pick", pick);
                         }};
    NetServerFixture s({}, {test_nodes(), shapes});
    auto bot = s.connect();
    bot->send_raw(json{{"t", "login"}, {"name", "shaper"}, {"password", "pw"}, {"version", 1}}.dump());
    auto got = s.await(*bot, "itemdefs");
    ASSERT_TRUE(got);
    auto message = got->message();
    ASSERT_TRUE(message) << "the itemdefs message fits the schema";
    std::map<std::string, protocol::to_client::ItemDef> defs;
    for (const auto& d : std::get<protocol::to_client::ItemDefs>(*message).items) defs[d.name] = d;

    const auto& slab = defs.at("shapes:slab");
    EXPECT_EQ(slab.drawtype, "nodebox");
    EXPECT_EQ(slab.paramtype, "light");
    EXPECT_EQ(slab.paramtype2, "facedir");
    ASSERT_TRUE(slab.node_box);
    EXPECT_EQ(slab.node_box->type, "fixed");
    ASSERT_EQ(slab.node_box->fixed.size(), 1u);
    EXPECT_EQ(slab.node_box->fixed[0], (protocol::Box{-0.5, -0.5, -0.5, 0.5, 0, 0.5}));
    ASSERT_TRUE(slab.selection_box);
    EXPECT_FALSE(slab.tool_capabilities);

    const auto& ladder = defs.at("shapes:ladder");
    EXPECT_EQ(ladder.paramtype2, "wallmounted");
    EXPECT_TRUE(ladder.climbable);
    EXPECT_FALSE(defs.at("shapes:block").climbable);
    EXPECT_EQ(defs.at("shapes:block").paramtype2, "none");

    const auto& pick = defs.at("shapes:pick");
    ASSERT_TRUE(pick.tool_capabilities);
    EXPECT_DOUBLE_EQ(pick.tool_capabilities->full_punch_interval, 0.9);
    EXPECT_EQ(pick.tool_capabilities->max_drop_level, 1);
    EXPECT_EQ(pick.tool_capabilities->damage_groups, (std::map<std::string, int>{{"fleshy", 4}}));
    const auto& cracky = pick.tool_capabilities->groupcaps.at("cracky");
    EXPECT_EQ(cracky.times, (std::map<std::string, double>{{"1", 4.0}, {"2", 1.6}, {"3", 0.8}}));
    EXPECT_EQ(cracky.uses, 20);
    EXPECT_EQ(cracky.maxlevel, 1);
    // The hand is sent too, so a client knows what an empty hand digs.
    ASSERT_TRUE(defs.count(""));
    EXPECT_TRUE(defs.at("").tool_capabilities);
}

TEST(NetworkTest, DiggingOutOfReachIsRefusedAndChangesNothing) {
    NetServerFixture s;
    auto bot = s.join("dave", "d");
    ASSERT_TRUE(bot);
    s.world().set_node({40, 0, 0}, "nettest:stone");
    bot->dig_start(40, 0, 0);
    bot->dig(40, 0, 0);
    auto refused = s.await(*bot, "error");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(json::parse(refused->json).value("reason", ""), "Out of reach");
    EXPECT_EQ(s.world().node({40, 0, 0}).name, "nettest:stone");
}

TEST(NetworkTest, GarbageGetsTheSenderDisconnectedWhileOthersPlay) {
    NetServerFixture s;
    auto good = s.join("good", "g");
    ASSERT_TRUE(good);
    auto bad = s.join("bad", "b");
    ASSERT_TRUE(bad);
    for (int i = 0; i < 20; ++i) bad->send_raw("{not json");
    auto bye = s.await(*bad, "disconnect");
    ASSERT_TRUE(bye.has_value());
    EXPECT_EQ(json::parse(bye->json).value("reason", ""), "Too many bad messages");
    good->chat("still here");
    EXPECT_TRUE(s.await(*good, "chat", [](const Received& m) {
        return json::parse(m.json).value("text", "") == "<good> still here";
    }));
}

TEST(NetworkTest, OversizedMessageDisconnects) {
    engine::net::NetConfig config;
    config.max_message_bytes = 1024;
    NetServerFixture s(config);
    auto bot = s.join("erin", "e");
    ASSERT_TRUE(bot);
    bot->chat(std::string(4096, 'x'));
    auto bye = s.await(*bot, "disconnect");
    ASSERT_TRUE(bye.has_value());
    EXPECT_EQ(json::parse(bye->json).value("reason", ""), "Message too large");
}

// A number that does not fit its field (2.3e71 or a fraction where a whole
// number belongs, a negative object id) makes the message malformed: it is
// refused as such and changes nothing. A whole number written 2.0 is 2.
TEST(NetworkTest, NumbersThatDoNotFitTheirFieldAreRefusedAsMalformed) {
    NetServerFixture s;
    auto bot = s.join("counter", "c");
    ASSERT_TRUE(bot);
    auto player = s.world().engine().get_player_by_name("counter");
    player->set_wielded_item(tolvane::ItemStack("nettest:stone", 3));
    const std::string slot = R"({"loc":"current_player","list":"main","index":)";
    for (const std::string& text : std::vector<std::string>{
             R"({"t":"wield","index":2.3e71})",
             R"({"t":"wield","index":1.5})",
             R"({"t":"drop","count":2.3e71})",
             R"({"t":"drop","count":0.5})",
             R"({"t":"punch_object","id":-1})",
             R"({"t":"craft","count":1e12})",
             R"({"t":"inv_move","from":)" + slot + R"(2.3e71},"to":)" + slot + R"(1},"count":1})",
             R"({"t":"inv_move","from":)" + slot + R"(0},"to":)" + slot + R"(1},"count":-4294967296})",
         }) {
        SCOPED_TRACE(text);
        bot->clear_received();
        bot->send_raw(text);
        auto refused = s.await(*bot, "error");
        ASSERT_TRUE(refused.has_value());
        const json j = json::parse(refused->json);
        EXPECT_EQ(j.value("reason", ""), "Malformed message");
        EXPECT_EQ(j.value("about", "?"), "");
    }
    EXPECT_EQ(player->get_wield_index(), 0);
    EXPECT_EQ(player->get_inventory()->get_stack("main", 0), tolvane::ItemStack("nettest:stone", 3));
    bot->send_raw(R"({"t":"wield","index":2.0})");
    EXPECT_TRUE(s.pump_until([&] { return player->get_wield_index() == 2; }));
}

TEST(NetworkTest, MessagesBeforeLoginAreRefused) {
    NetServerFixture s;
    auto bot = s.connect();
    bot->chat("sneaky");
    auto refused = s.await(*bot, "error");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(json::parse(refused->json).value("reason", ""), "Log in first");
}

// A WebSocket client that can break the protocol's rules below the
// messages: pings and raw frame headers.
class RawClient {
public:
    // With `receive_buffer` the socket takes no more than about that much
    // that the client has not read (a client that falls behind).
    explicit RawClient(std::uint16_t port, int receive_buffer = 0) : ws_(io_) {
        auto& socket = boost::beast::get_lowest_layer(ws_).socket();
        socket.open(boost::asio::ip::tcp::v4());
        if (receive_buffer > 0) socket.set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
        socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
        ws_.handshake("127.0.0.1", "/");
    }
    void send_text(const std::string& text) { ws_.write(boost::asio::buffer(text)); }
    void ping() { ws_.ping({}); }
    // Writes bytes straight to the connection, under the WebSocket.
    void write_raw(const std::string& bytes) { boost::asio::write(ws_.next_layer(), boost::asio::buffer(bytes)); }
    // What the server says before it closes, within a time: its texts,
    // then "closed" (or "closed <code>") when it closed; "timeout" if it did not.
    std::vector<std::string> until_closed(std::chrono::milliseconds within) {
        std::vector<std::string> out;
        std::thread killer;
        bool done = false;
        std::mutex m;
        killer = std::thread([&] {
            const auto until = std::chrono::steady_clock::now() + within;
            while (std::chrono::steady_clock::now() < until) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    if (done) return;
                }
                std::this_thread::sleep_for(5ms);
            }
            boost::system::error_code ec;
            boost::beast::get_lowest_layer(ws_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
            std::lock_guard<std::mutex> lock(m);
            out.push_back("timeout");
        });
        for (;;) {
            boost::beast::flat_buffer buffer;
            boost::system::error_code ec;
            ws_.read(buffer, ec);
            if (ec) {
                std::lock_guard<std::mutex> lock(m);
                if (out.empty() || out.back() != "timeout")
                    out.push_back(ec == boost::beast::websocket::error::closed
                                      ? "closed " + std::to_string(ws_.reason().code)
                                      : "closed");
                done = true;
                break;
            }
            std::lock_guard<std::mutex> lock(m);
            protocol::for_each_line(boost::beast::buffers_to_string(buffer.data()), [&](std::string_view line) {
                out.push_back(json::parse(line).value("reason", "?"));
            });
        }
        killer.join();
        return out;
    }

private:
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
};

// The WebSocket's own limits: connections in all and from one address, the
// time to log in, frames announcing more than a message may hold, and pings.
TEST(NetworkLimitsTest, ConnectionsOverACapAreToldWhyAndClosed) {
    engine::net::NetConfig config;
    config.max_connections = 3;
    NetServerFixture s(config);
    auto a = s.join("a1", "a");
    auto b = s.join("a2", "b");
    auto c = s.connect();
    ASSERT_TRUE(a && b);
    RawClient fourth(s.port());
    EXPECT_EQ(fourth.until_closed(2s), (std::vector<std::string>{"Server full", "closed 1000"}));
    // A place comes free when one leaves.
    c->close();
    s.pump_until([] { return false; }, 200ms);
    auto d = s.connect();
    EXPECT_EQ(refusal(s.login(*d, "a3", "c")), "logged in");
}

TEST(NetworkLimitsTest, ConnectionsFromOneAddressAreCapped) {
    engine::net::NetConfig config;
    config.max_connections_per_address = 2;
    config.cap_loopback = true;   // every test client is on loopback
    NetServerFixture s(config);
    auto a = s.join("b1", "a");
    auto b = s.connect();
    ASSERT_TRUE(a);
    RawClient third(s.port());
    EXPECT_EQ(third.until_closed(2s),
              (std::vector<std::string>{"Too many connections from your address", "closed 1000"}));
}

TEST(NetworkLimitsTest, AClientThatDoesNotLogInIsClosedAtTheDeadline) {
    engine::net::NetConfig config;
    config.login_timeout = 0.3;
    NetServerFixture s(config);
    auto player = s.join("prompt", "p");
    ASSERT_TRUE(player);
    RawClient idle(s.port());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(idle.until_closed(3s), (std::vector<std::string>{"Log in took too long", "closed 1000"}));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    s.pump_until([] { return false; }, 400ms);
    EXPECT_TRUE(s.world().engine().is_player_connected("prompt")) << "a player that logged in stays";
}

// Every connection that ends leaves one log line naming why, and the
// metrics count closes by the kind of reason: a client the server drops for
// falling behind is told apart from one that left.
TEST(NetworkDropTest, EveryClosedConnectionIsLoggedOnceWithItsReasonAndCounted) {
    struct Case {
        const char* what;
        std::size_t max_queue_messages;
        bool logs_in;
        const char* expected_line;   // regular expressions
        const char* kind;
    };
    // A connection the client shuts reads as closed or lost, by the timing.
    const Case cases[] = {
        {"a client that does not read while its queue fills", 2, true,
         R"(connection of c0 from 127\.0\.0\.1 closed: Too slow \([0-9]+ messages, [0-9]+ bytes queued\))", "Too slow"},
        {"a client that goes", 4096, true, R"(connection of c1 from 127\.0\.0\.1 closed: Connection (closed|lost))",
         "Connection (closed|lost)"},
        {"a client that never logs in", 4096, false,
         R"(connection from 127\.0\.0\.1 \(not playing\) closed: Log in took too long)", "Log in took too long"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::net::NetConfig config;
        config.max_queue_messages = c.max_queue_messages;
        config.socket_send_buffer = 4096;
        config.login_timeout = 0.3;
        NetServerFixture s(config);
        const std::string name = "c" + std::to_string(n++);
        const std::string login = json{{"t", "login"}, {"name", name}, {"password", "p"}, {"version", 1}}.dump();
        // The client that falls behind logs in and never reads again.
        std::unique_ptr<RawClient> stalled;
        if (c.max_queue_messages <= 2) {
            stalled = std::make_unique<RawClient>(s.port(), 4096);
            stalled->send_text(login);
        }
        auto bot = stalled ? nullptr : s.connect();
        if (c.logs_in && !stalled) bot->send_raw(login);
        if (c.logs_in) {
            ASSERT_TRUE(s.pump_until([&] { return s.world().engine().is_player_connected(name); }) ||
                        s.world().logged(tolvane::LogLevel::action, "closed: "));
            if (c.max_queue_messages > 2) bot->close();
        }
        const auto closed_lines = [&] {
            std::vector<std::string> out;
            for (const auto& [level, line] : s.world().log_lines())
                if (line.find(" closed: ") != std::string::npos) out.push_back(line);
            return out;
        };
        ASSERT_TRUE(s.pump_until([&] { return !closed_lines().empty(); }, 5s));
        s.pump_until([] { return false; }, 100ms);   // nothing more is said of it
        const auto lines = closed_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(std::regex_search(lines[0], std::regex(c.expected_line))) << lines[0];
        EXPECT_TRUE(s.world().logged(tolvane::LogLevel::action, lines[0]));
        EXPECT_FALSE(s.world().engine().is_player_connected(name));
        const std::string metrics =
            engine::net::metrics_text({&s.world().engine(), &s.server(), &s.game(), nullptr});
        EXPECT_TRUE(std::regex_search(
            metrics, std::regex(std::string("\ntolvane_connections_closed_total\\{reason=\"") + c.kind + "\"\\} 1\n")))
            << metrics;
        EXPECT_NE(metrics.find("tolvane_network_thread_cpu_seconds_total "), std::string::npos);
    }
}

TEST(NetworkLimitsTest, AFrameAnnouncingTooMuchIsRefusedBeforeItIsRead) {
    NetServerFixture s;
    RawClient huge(s.port());
    // A masked text frame announcing 2^62 bytes, and none of them.
    std::string header = {'\x81', '\xff', '\x40', 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    huge.write_raw(header);
    EXPECT_EQ(huge.until_closed(2s), (std::vector<std::string>{"closed 1009"}));
}

TEST(NetworkLimitsTest, TooManyPingsCloseTheConnection) {
    NetServerFixture s;
    RawClient pinger(s.port());
    for (int i = 0; i < 200; ++i) pinger.ping();
    EXPECT_EQ(pinger.until_closed(2s), (std::vector<std::string>{"Too many control frames", "closed 1000"}));
}

}  // namespace

TEST(NetworkTest, KickedPlayerHearsTheReasonAndMayReturn) {
    NetServerFixture s;
    auto bot = s.join("kim", "k");
    ASSERT_TRUE(bot);
    ASSERT_TRUE(s.world().engine().kick_player("kim", std::string("flooding")));
    auto bye = s.await(*bot, "disconnect");
    ASSERT_TRUE(bye.has_value());
    EXPECT_EQ(json::parse(bye->json).value("reason", ""), "Kicked: flooding");
    EXPECT_FALSE(s.world().engine().is_player_connected("kim"));

    auto again = s.connect();
    EXPECT_EQ(refusal(s.login(*again, "kim", "k")), "logged in");
}

// A ban shuts out the player's name and address; a loopback address is
// every local player's, so from there only the name is shut out.
TEST(NetworkTest, BannedPlayerIsDroppedAndTheNameAndAddressAreRefused) {
    NetServerFixture s;
    auto bot = s.join("mallory", "m");
    ASSERT_TRUE(bot);
    ASSERT_TRUE(s.world().engine().ban_player("mallory"));
    auto bye = s.await(*bot, "disconnect");
    ASSERT_TRUE(bye.has_value());
    EXPECT_EQ(json::parse(bye->json).value("reason", "").rfind("Banned", 0), 0u) << bye->json;

    auto again = s.connect();
    EXPECT_EQ(refusal(s.login(*again, "mallory", "m")), "Banned: 127.0.0.1|mallory");
    auto other = s.connect();
    EXPECT_EQ(refusal(s.login(*other, "someone_else", "x")), "logged in");

    // From an address of its own a banned player's address is shut out too.
    ASSERT_TRUE(s.remote_login("203.0.113.5", "remote", "r"));
    ASSERT_TRUE(s.world().engine().ban_player("remote"));
    EXPECT_FALSE(s.remote_login("203.0.113.5", "remote_again", "r"));
    EXPECT_TRUE(s.remote_login("203.0.113.6", "remote_again", "r"));

    ASSERT_TRUE(s.world().engine().unban_player_or_ip("mallory"));
    auto back = s.connect();
    EXPECT_EQ(refusal(s.login(*back, "mallory", "m")), "logged in");
}

// One player's wrong password slows only that name from a shared (loopback)
// address; a first-time player from there logs in at once.
TEST(NetworkTest, AWrongPasswordDoesNotSlowOtherNamesFromALoopbackAddress) {
    NetServerFixture s;
    {
        auto bot = s.join("carol", "secret");
        ASSERT_TRUE(bot);
    }
    s.pump_until([] { return false; }, 200ms);
    auto typo = s.connect();
    EXPECT_EQ(refusal(s.login(*typo, "carol", "wrong")), "Wrong password");
    auto newcomer = s.connect();
    EXPECT_EQ(refusal(s.login(*newcomer, "dave", "d")), "logged in");
}

// Guessing stays slow, yet the owner with the right password from an address
// without recent failures gets in while someone else guesses.
TEST(NetworkTest, GuessingIsSlowedWithoutLockingTheOwnerOut) {
    NetServerFixture s;
    {
        auto bot = s.join("owner", "right");
        ASSERT_TRUE(bot);
    }
    s.pump_until([] { return false; }, 200ms);
    EXPECT_FALSE(s.remote_login("198.51.100.9", "owner", "guess1"));
    // The guesser's next try waits, even with the right password.
    EXPECT_FALSE(s.remote_login("198.51.100.9", "owner", "right"));
    EXPECT_FALSE(s.remote_login("198.51.100.9", "another", "x"));
    auto owner = s.connect();
    EXPECT_EQ(refusal(s.login(*owner, "owner", "right")), "logged in");
}

// New accounts' passwords are hashed off the game thread: a burst of them
// never holds a step up for long, and each login completes when its hash does.
TEST(NetworkLoginTest, NewAccountsAreHashedWithoutHoldingTheGameUp) {
    // Hashes dearer than anything else a step does, as real costs are.
    NetServerFixture s({}, {test_nodes()}, {}, "6");
    test::WorldFixture* world = &s.world();
    auto first = s.join("first", "f");   // a fresh fixture's start is not measured
    ASSERT_TRUE(first);
    std::vector<std::unique_ptr<BotClient>> bots;
    for (int i = 0; i < 6; ++i) {
        bots.push_back(s.connect());
        bots.back()->send_raw(json{{"t", "login"}, {"name", "new" + std::to_string(i)}, {"password", "pw"},
                                   {"version", 1}}
                                  .dump());
    }
    const auto t0 = std::chrono::steady_clock::now();
    s.reset_longest_pump();
    ASSERT_TRUE(s.pump_until([&] { return world->engine().get_players().size() == 7; }, 30s));
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    for (auto& b : bots) EXPECT_TRUE(b->wait_for("login_ok", 1s).has_value());
    // No step did even one hash of the server's cost (both in CPU time of
    // the thread doing them).
    auto one_hash = std::chrono::nanoseconds::max();
    for (int i = 0; i < 3; ++i) {
        const auto h0 = thread_cpu_time();
        ASSERT_TRUE(engine::hash_password("pw", world->engine().password_cost()));
        one_hash = std::min(one_hash, thread_cpu_time() - h0);
    }
    EXPECT_LT(s.longest_pump(), one_hash) << "logins took " << elapsed.count() << " ns";
    bots[0]->close();
    ASSERT_TRUE(s.pump_until([&] { return !world->engine().is_player_connected("new0"); }));
    auto again = s.connect();
    EXPECT_EQ(refusal(s.login(*again, "new0", "wrong")), "Wrong password") << "checked off the thread too";
}

// New accounts are limited a minute, in all and from one address; players
// with an account still get in.
TEST(NetworkLoginTest, NewAccountsAreLimitedAMinute) {
    engine::net::NetGameConfig limits;
    limits.new_accounts_per_minute = 4;
    limits.new_accounts_per_address_per_minute = 2;
    NetServerFixture s({}, {test_nodes()}, limits);
    EXPECT_TRUE(s.remote_login("203.0.113.20", "r1", "x"));
    EXPECT_TRUE(s.remote_login("203.0.113.20", "r2", "x"));
    EXPECT_FALSE(s.remote_login("203.0.113.20", "r3", "x")) << "a third from that address";
    EXPECT_TRUE(s.remote_login("203.0.113.21", "r3", "x"));
    // A loopback address is shared: it counts only in all.
    auto local = s.connect();
    EXPECT_EQ(refusal(s.login(*local, "l1", "x")), "logged in");
    auto local2 = s.connect();
    EXPECT_EQ(refusal(s.login(*local2, "l2", "x")), "Too many new accounts, wait");
    ASSERT_TRUE(s.world().engine().kick_player("r1", std::string("bye")));
    s.pump_until([] { return false; }, 100ms);
    EXPECT_TRUE(s.remote_login("203.0.113.20", "r1", "x")) << "an account made before";
}

TEST(NetworkTest, LockedChestOpensForItsOwnerAndRefusesAStrangersMove) {
    NetServerFixture s({}, {"default"});
    auto alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    auto bob = s.join("bob", "b");
    ASSERT_TRUE(bob);
    s.world().set_node({3, -1, 0}, "default:stone");
    auto alice_obj = s.world().engine().get_player_by_name("alice");
    alice_obj->get_inventory()->set_stack("main", 0, tolvane::ItemStack("default:chest_locked"));
    alice_obj->get_inventory()->set_stack("main", 1, tolvane::ItemStack("default:cobble", 5));

    // Alice builds the chest and puts cobble in through the network.
    alice->place(3, -1, 0, 3, 0, 0);
    ASSERT_TRUE(s.pump_until([&] { return s.world().node({3, 0, 0}).name == "default:chest_locked"; }));
    alice->inv_move("current_player", "main", 1, "nodemeta:3,0,0", "main", 0, 5);
    ASSERT_TRUE(s.pump_until([&] {
        auto* meta = s.world().engine().get_meta({3, 0, 0});
        return meta && meta->inventory().get_stack("main", 0) == tolvane::ItemStack("default:cobble", 5);
    }));

    // Right-clicking opens the chest's form for Alice only, and she is sent
    // what is in it, and what changes while the form is open.
    alice->clear_received();
    alice->place(3, 0, 0, 3, 1, 0);
    EXPECT_TRUE(s.await(*alice, "form"));
    auto chest_holds = [&](const std::string& first_slot) {
        return s.await(*alice, "inventory", [&](const Received& m) {
            const json j = json::parse(m.json);
            return j.value("loc", "") == "nodemeta:3,0,0" && j["lists"]["main"][0] == first_slot;
        });
    };
    EXPECT_TRUE(chest_holds("default:cobble 5"));
    alice->inv_move("nodemeta:3,0,0", "main", 0, "current_player", "main", 1, 2);
    EXPECT_TRUE(chest_holds("default:cobble 3"));
    alice->fields("nodemeta:3,0,0", {{"quit", "true"}});
    s.pump_until([] { return false; }, 200ms);
    alice->clear_received();
    alice->inv_move("current_player", "main", 1, "nodemeta:3,0,0", "main", 0, 2);
    ASSERT_TRUE(s.pump_until([&] {
        return s.world().engine().get_meta({3, 0, 0})->inventory().get_stack("main", 0).count == 5;
    }));
    s.pump_until([] { return false; }, 200ms);
    for (const Received& m : alice->received())
        EXPECT_FALSE(m.type == "inventory" && json::parse(m.json).contains("loc")) << "sent after closing: " << m.json;
    bob->place(3, 0, 0, 3, 1, 0);
    s.pump_until([] { return false; }, 300ms);
    EXPECT_FALSE(bob->wait_for("form", 1ms).has_value());
    EXPECT_FALSE(bob->wait_for("inventory", 1ms, [](const Received& m) {
                        return json::parse(m.json).contains("loc");
                    }).has_value());

    // Bob's move out of it is refused and the chest keeps everything.
    bob->inv_move("nodemeta:3,0,0", "main", 0, "current_player", "main", 0, 5);
    auto refused = s.await(*bob, "error", [](const Received& m) {
        return json::parse(m.json).value("about", "") == "inv_move";
    });
    EXPECT_TRUE(refused.has_value());
    EXPECT_EQ(s.world().engine().get_meta({3, 0, 0})->inventory().get_stack("main", 0),
              tolvane::ItemStack("default:cobble", 5));
    EXPECT_FALSE(s.world().engine().get_player_by_name("bob")->get_inventory()->contains_item(
        "main", tolvane::ItemStack("default:cobble")));
}

TEST(NetworkTest, SoundsReachOnlyPlayersInRangeAndLoopsCanBeStopped) {
    NetServerFixture s;
    auto near = s.join("near", "n");
    ASSERT_TRUE(near);
    auto far = s.join("far", "f");
    ASSERT_TRUE(far);
    s.world().engine().get_player_by_name("far")->set_pos({200, 0, 0});

    tolvane::SoundParams params;
    params.pos = tolvane::Pos{1, 0, 0};
    params.loop = true;
    const int handle = s.world().engine().sound_play({"fire_crackle", 1.0}, params);
    ASSERT_GE(handle, 0);
    auto played = s.await(*near, "sound");
    ASSERT_TRUE(played.has_value());
    const json p = json::parse(played->json);
    EXPECT_EQ(p.value("name", ""), "fire_crackle");
    EXPECT_EQ(p.value("loop", false), true);
    EXPECT_EQ(p["pos"], json::array({1, 0, 0}));

    s.world().engine().sound_stop(handle);
    auto stopped = s.await(*near, "sound_stop");
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(json::parse(stopped->json).value("handle", -1), handle);
    EXPECT_FALSE(far->wait_for("sound", 1ms).has_value());
}

TEST(NetworkTest, DroppingPutsTheItemInTheWorldAndCountsIt) {
    NetServerFixture s;
    auto bot = s.join("dora", "d");
    ASSERT_TRUE(bot);
    s.world().set_node({0, -1, 0}, "nettest:stone");   // ground for the dropped item
    auto player = s.world().engine().get_player_by_name("dora");
    player->set_wielded_item(tolvane::ItemStack("nettest:stone", 3));
    bot->send_raw(R"({"t":"drop","count":2})");
    ASSERT_TRUE(s.pump_until([&] { return player->get_wielded_item().count == 1; }));
    bool found = false;
    for (const auto& o : s.world().engine().get_objects_inside_radius(player->get_pos(), 5))
        found = found || (!o->is_player() && o->get_entity() && o->get_entity()->name == "__builtin:item");
    EXPECT_TRUE(found);
    EXPECT_EQ(s.world().engine().stat_get("player|drop|dora"), 1) << s.world().engine().stat_get("player|join|dora");
}

namespace {

// A join hook that gives every player a health bar at once, as a HUD package does.
tolvane::PackageInfo hud_on_join() {
    return {"nethud", {}, {}, [](tolvane::Core& core) {
                core.register_on_joinplayer([](const tolvane::ObjectRef& player) {
                    tolvane::HudElement bar;
                    bar.type = "statbar";
                    bar.position = {0.5, 0.9};
                    bar.text = "hud_heart_fg.png";
                    bar.number = 20;
                    player->hud_add(bar);
                    player->hud_set_hotbar_image("hud_hotbar.png");
                });
            }};
}

std::vector<Received> hud_messages(BotClient& bot) {
    std::vector<Received> out;
    for (const Received& m : bot.received())
        if (m.type == "hud_add" || m.type == "hud_change" || m.type == "hud_remove") out.push_back(m);
    return out;
}

}  // namespace

TEST(NetworkHudTest, ElementAddedChangedAndRemovedReachesOnlyItsPlayer) {
    NetServerFixture s;
    auto alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    auto bob = s.join("bob", "b");
    ASSERT_TRUE(bob);
    auto player = s.world().engine().get_player_by_name("alice");

    tolvane::HudElement bar;
    bar.type = "statbar";
    bar.position = {0.5, 0.9};
    bar.offset = {-175, 2};
    bar.text = "hud_heart_fg.png";
    bar.number = 20;
    const auto id = player->hud_add(bar);
    ASSERT_TRUE(id.has_value());
    auto added = s.await(*alice, "hud_add");
    ASSERT_TRUE(added.has_value());
    const json a = json::parse(added->json);
    EXPECT_EQ(a.value("id", -1), *id);
    EXPECT_EQ(a["def"].value("type", ""), "statbar");
    EXPECT_EQ(a["def"].value("text", ""), "hud_heart_fg.png");
    EXPECT_EQ(a["def"]["offset"], json::array({-175, 2}));
    EXPECT_EQ(a["def"].value("number", 0.0), 20);

    // Two changes in one step arrive as the newest value of each field.
    EXPECT_TRUE(player->hud_change(*id, "number", 9.0));
    EXPECT_TRUE(player->hud_change(*id, "number", 7.0));
    EXPECT_TRUE(player->hud_change(*id, "text", std::string("hud_air_fg.png")));
    auto changed = s.await(*alice, "hud_change", [](const Received& m) {
        return json::parse(m.json).value("stat", "") == "number";
    });
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(json::parse(changed->json).value("value", 0.0), 7);
    ASSERT_TRUE(s.await(*alice, "hud_change", [](const Received& m) {
        return json::parse(m.json).value("stat", "") == "text";
    }));
    ASSERT_EQ(alice->hud_elements().count(*id), 1u);
    const auto shown = alice->hud_elements().at(*id);
    EXPECT_EQ(shown.number, 7);
    EXPECT_EQ(shown.text, "hud_air_fg.png");

    EXPECT_TRUE(player->hud_remove(*id));
    auto removed = s.await(*alice, "hud_remove");
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(json::parse(removed->json).value("id", -1), *id);
    EXPECT_TRUE(alice->hud_elements().empty());
    EXPECT_FALSE(player->hud_change(*id, "number", 3.0));
    EXPECT_FALSE(player->hud_remove(*id));

    EXPECT_TRUE(hud_messages(*bob).empty());
    EXPECT_TRUE(bob->hud_elements().empty());
}

TEST(NetworkHudTest, UnchangedValuesSendNothing) {
    NetServerFixture s;
    auto alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    auto player = s.world().engine().get_player_by_name("alice");
    tolvane::HudElement bar;
    bar.type = "statbar";
    bar.number = 20;
    const auto id = player->hud_add(bar);
    ASSERT_TRUE(id && s.await(*alice, "hud_add"));
    alice->clear_received();
    EXPECT_TRUE(player->hud_change(*id, "number", 20.0));
    player->hud_set_flags(player->hud_get_flags());
    s.pump_until([] { return false; }, 100ms);
    for (const Received& m : alice->received()) EXPECT_NE(m.type.rfind("hud_", 0), 0u) << m.json;
}

TEST(NetworkHudTest, LoginBringsTheWholeHudFlagsAndHotbar) {
    NetServerFixture s({}, {test_nodes(), hud_on_join()});
    auto alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    auto added = s.await(*alice, "hud_add");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(json::parse(added->json)["def"].value("text", ""), "hud_heart_fg.png");
    auto hotbar = s.await(*alice, "hud_hotbar");
    ASSERT_TRUE(hotbar.has_value());
    EXPECT_EQ(json::parse(hotbar->json).value("image", ""), "hud_hotbar.png");
    auto flags = s.await(*alice, "hud_flags");
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ(json::parse(flags->json)["flags"].value("healthbar", false), true);

    // Hiding the built-in bars reaches the client as new flags.
    auto player = s.world().engine().get_player_by_name("alice");
    tolvane::HudFlags f;
    f.healthbar = false;
    f.breathbar = false;
    player->hud_set_flags(f);
    auto hidden = s.await(*alice, "hud_flags", [](const Received& m) {
        return !json::parse(m.json)["flags"].value("healthbar", true);
    });
    ASSERT_TRUE(hidden.has_value());
    EXPECT_EQ(json::parse(hidden->json)["flags"],
              json({{"hotbar", true}, {"healthbar", false}, {"crosshair", true}, {"wielditem", true},
                    {"breathbar", false}}));
}

namespace {

bool moves_include(const Received& m, unsigned id, double x) {
    const json j = json::parse(m.json);
    for (const auto& mv : j["moves"])
        if (mv.value("id", 0u) == id && mv["pos"][0].get<double>() == x) return true;
    return false;
}

// A client's move counts only when it is neither too fast nor into a solid
// node; a well-formed one brings its look and controls, and a field of the
// wrong type is answered as a malformed message.
TEST(NetworkMoveTest, MovesAreCheckedAndBringLookAndControls) {
    NetServerFixture s;
    auto bot = s.join("mover", "m");
    ASSERT_TRUE(bot);
    auto player = s.world().engine().get_player_by_name("mover");
    ASSERT_TRUE(player);
    s.world().set_node({2, 0, 0}, "nettest:stone");
    for (double x = -1; x <= 2; ++x)
        for (double z = -1; z <= 1; ++z) s.world().set_node({x, -1, z}, "nettest:stone");   // ground
    const tolvane::Pos start = player->get_pos();
    struct Case {
        const char* what;
        json message;
        const char* refusal;   // empty: the move is made
    };
    const std::vector<Case> cases = {
        {"too far in one step", {{"t", "move"}, {"pos", {start.x + 200, start.y, start.z}}}, "Movement refused"},
        {"into a solid node", {{"t", "move"}, {"pos", {2, 0, 0}}}, "Movement refused"},
        {"no position", {{"t", "move"}, {"yaw", 1}}, "move needs pos"},
        // A fault anywhere in a move leaves the player where it was, though
        // the position alone would be a fine step.
        {"look of the wrong type", {{"t", "move"}, {"pos", {start.x + 0.5, start.y, start.z}}, {"pitch", "up"}},
         "Malformed message"},
        {"control of the wrong type",
         {{"t", "move"}, {"pos", {start.x + 0.5, start.y, start.z}}, {"controls", {{"up", 1}}}},
         "Malformed message"},
        {"a step with look and controls",
         {{"t", "move"}, {"pos", {1, 0, 1}}, {"pitch", 0.25}, {"yaw", 1.5}, {"controls", {{"up", true}, {"sneak", true}}}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tolvane::Pos before = player->get_pos();
        bot->send_raw(c.message.dump());
        if (*c.refusal) {
            auto refused = s.await(*bot, "error");
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(json::parse(refused->json).value("reason", ""), c.refusal);
            EXPECT_EQ(player->get_pos(), before);
            continue;
        }
        ASSERT_TRUE(s.pump_until([&] { return player->get_pos() == tolvane::Pos{1, 0, 1}; }));
        EXPECT_DOUBLE_EQ(player->get_look_pitch(), 0.25);
        EXPECT_DOUBLE_EQ(player->get_look_yaw(), 1.5);
        EXPECT_TRUE(player->get_player_control().up);
        EXPECT_TRUE(player->get_player_control().sneak);
        EXPECT_FALSE(player->get_player_control().jump);
    }
}

// Walks a bot through the real server and tells which of its moves counted.
class Walker {
public:
    Walker(NetServerFixture& s, const std::string& name) : s_(s), bot_(s.join(name, "w")), name_(name) {
        if (bot_) player_ = s.world().engine().get_player_by_name(name);
    }
    explicit operator bool() const { return bot_ && player_; }
    tolvane::ObjectRef& player() { return player_; }
    BotClient& bot() { return *bot_; }

    // The server puts the player there, and time passes for its allowance to fill.
    void place(tolvane::Pos p) {
        player_->set_pos(p);
        idle(1.2);
    }
    void idle(double seconds) {
        s_.step_seconds = seconds;
        s_.pump_once();
        s_.step_seconds = 0.05;
    }
    // Sends the moves at once and waits, with the game's clock stopped,
    // until the last one counts or one is refused; the number refused.
    int send(const std::vector<tolvane::Pos>& moves) {
        bot_->clear_received();
        for (const tolvane::Pos& p : moves) bot_->move(p.x, p.y, p.z);
        s_.step_seconds = 0;
        s_.pump_until([&] { return player_->get_pos() == moves.back() || refusals() > 0; });
        if (moves.size() > 1 && refusals() > 0) s_.pump_until([] { return false; }, 100ms);   // the rest of the burst
        s_.step_seconds = 0.05;
        return refusals();
    }
    // One move every `seconds` of game time: a client walking.
    int walk(const std::vector<tolvane::Pos>& moves, double seconds = 0.05) {
        int refused = 0;
        for (const tolvane::Pos& p : moves) {
            idle(seconds);
            refused += send({p});
        }
        return refused;
    }

private:
    int refusals() const {
        int n = 0;
        for (const Received& m : bot_->received())
            n += m.type == "error" && json::parse(m.json).value("reason", "") == "Movement refused";
        return n;
    }
    NetServerFixture& s_;
    std::unique_ptr<BotClient> bot_;
    std::string name_;
    tolvane::ObjectRef player_;
};

// Steps of `step` nodes along x from `from`, `n` of them.
std::vector<tolvane::Pos> steps(tolvane::Pos from, double step, int n, double dy = 0) {
    std::vector<tolvane::Pos> out;
    for (int i = 1; i <= n; ++i) out.push_back(from + tolvane::Pos{step * i, dy * i, 0});
    return out;
}

// A floor of stone along x at y = -1 (feet stand at -0.5), three nodes wide.
void lay_floor(NetServerFixture& s, int from_x, int to_x) {
    for (double x = from_x; x <= to_x; ++x)
        for (double z = -1; z <= 1; ++z) s.world().set_node({x, -1, z}, "nettest:stone");
}

// Honest movement is never refused: walking, a burst of moves held up by
// lag, jumping, climbing stairs, walking off a ledge and falling.
TEST(NetworkMoveTest, HonestMovementIsNeverRefused) {
    NetServerFixture s;
    lay_floor(s, -2, 30);
    for (double i = 0; i < 3; ++i) s.world().set_node({20 + i, i, 0}, "nettest:stone");   // stairs up
    Walker w(s, "honest");
    ASSERT_TRUE(w);
    w.place({0, -0.5, 0});
    EXPECT_EQ(w.walk(steps({0, -0.5, 0}, 0.2, 25)), 0) << "walking";

    // A second of walking held up by the network arrives at once.
    w.idle(1);
    EXPECT_EQ(w.send(steps({5, -0.5, 0}, 0.2, 20)), 0) << "a late burst";

    // A jump while walking.
    const std::vector<tolvane::Pos> jump = {{9.2, 0.3, 0}, {9.4, 0.7, 0}, {9.6, 0.8, 0},
                                            {9.8, 0.3, 0}, {10, -0.5, 0}};
    EXPECT_EQ(w.walk(jump), 0) << "a jump";

    // Along the floor to the stairs, up them, off the top and down.
    EXPECT_EQ(w.walk(steps({10, -0.5, 0}, 0.2, 45)), 0) << "to the stairs";
    const std::vector<tolvane::Pos> stairs = {{19.5, 0.5, 0}, {20, 0.5, 0}, {20.5, 1.5, 0}, {21, 1.5, 0},
                                              {21.5, 2.5, 0}, {22, 2.5, 0}, {23, 2.5, 0}};
    EXPECT_EQ(w.walk(stairs, 0.125), 0) << "up the stairs";
    const std::vector<tolvane::Pos> fall = {{23.2, 2, 0}, {23.4, 1, 0}, {23.5, 0, 0}, {23.5, -0.5, 0}};
    EXPECT_EQ(w.send(fall), 0) << "off the top";
    EXPECT_EQ(w.player()->get_pos(), (tolvane::Pos{23.5, -0.5, 0}));
}

// What beat the check before: a long jump earned by standing still, many
// small steps each with a margin of its own, climbing the air in steps,
// hovering, and staying up across a re-login.
TEST(NetworkMoveTest, MovesFasterOrHigherThanAPlayerCanGoAreRefused) {
    NetServerFixture s;
    lay_floor(s, -2, 100);
    Walker w(s, "cheat");
    ASSERT_TRUE(w);
    const tolvane::Pos start{0, -0.5, 0};
    auto& engine = s.world().engine();
    {
        SCOPED_TRACE("standing still earns no long jump");
        w.place(start);
        w.idle(3);
        EXPECT_EQ(w.send({start + tolvane::Pos{23, 0, 0}}), 1);
        EXPECT_EQ(w.player()->get_pos(), start);
    }
    {
        SCOPED_TRACE("small steps share one allowance");
        w.place(start);
        const double t0 = engine.game_time();
        for (int i = 0; i < 40; ++i) {
            w.bot().move(start.x + 2 * i + 1, start.y, 0);
            w.bot().move(start.x + 2 * i + 2, start.y, 0);
            s.pump_once();
        }
        s.pump_until([] { return false; }, 200ms);
        const double elapsed = engine.game_time() - t0;
        // Walking speed with its tolerance, and one margin of a second.
        EXPECT_LE(w.player()->get_pos().x - start.x, 4 * 1.3 * (elapsed + 1) + 1e-6) << "after " << elapsed << " s";
    }
    {
        SCOPED_TRACE("climbing the air in steps");
        w.place(start);
        w.walk(steps(start, 0, 8, 1));
        EXPECT_LE(w.player()->get_pos().y, start.y + 1.6);
    }
    {
        SCOPED_TRACE("hovering after a jump");
        w.place(start);
        w.walk({{0, 0.5, 0}});
        ASSERT_EQ(w.player()->get_pos().y, 0.5);
        int refused = 0;
        for (int i = 1; i <= 16 && !refused; ++i) {
            w.idle(0.25);
            refused = w.walk({{0.1 * i, 0.5, 0}});
        }
        EXPECT_EQ(refused, 1);
        EXPECT_EQ(w.walk({{w.player()->get_pos().x, -0.5, 0}}), 0) << "coming down counts";
    }
    {
        SCOPED_TRACE("staying up across a re-login");
        w.player()->set_pos({0, 10, 0});
        w.bot().close();
        ASSERT_TRUE(s.pump_until([&] { return !engine.is_player_connected("cheat"); }));
        Walker again(s, "cheat");
        ASSERT_TRUE(again);
        ASSERT_EQ(again.player()->get_pos().y, 10);
        int refused = 0;
        for (int i = 1; i <= 16 && !refused; ++i) {
            again.idle(0.25);
            refused = again.walk({{0.1 * i, 10, 0}});
        }
        EXPECT_EQ(refused, 1);
    }
}

// The privileges a player would expect: "fly" rises and stays up, "fast"
// goes at its speed, "noclip" goes through walls.
TEST(NetworkMoveTest, FlyFastAndNoclipLiftTheirLimits) {
    NetServerFixture s;
    lay_floor(s, -2, 40);
    s.world().set_node({2, 0, 1}, "nettest:stone");
    Walker w(s, "privileged");
    ASSERT_TRUE(w);
    const tolvane::Pos start{0, -0.5, 0};
    auto& auth = *s.world().core().auth;
    auto grant = [&](tolvane::PrivSet privs) {
        ASSERT_TRUE(auth.set_player_privs("privileged", privs));
        w.place(start);
    };
    grant({"interact"});
    EXPECT_EQ(w.walk({{0, 4, 0}}), 1) << "no fly";
    EXPECT_EQ(w.walk({{2, -0.5, 1}}), 1) << "no noclip";
    grant({"interact", "fly"});
    EXPECT_EQ(w.walk(steps(start, 0, 8, 1), 0.25), 0) << "fly";
    w.idle(3);
    EXPECT_EQ(w.walk({{0.5, 7.5, 0}}), 0) << "staying up";
    grant({"interact", "fast"});
    EXPECT_EQ(w.walk(steps(start, 0.75, 30)), 0) << "fast at 15 nodes a second";
    grant({"interact", "noclip"});
    EXPECT_EQ(w.walk({{2, -0.5, 1}}), 0) << "noclip";
}

}  // namespace

namespace {

// How many of a client's "object_moves" messages moved object `id`, and the
// x of the last position they gave it.
std::pair<int, double> moves_told(const BotClient& client, unsigned id) {
    std::pair<int, double> out{0, 0};
    for (const Received& m : client.received()) {
        if (m.type != "object_moves") continue;
        const json message = json::parse(m.json);
        for (const auto& mv : message["moves"])
            if (mv.value("id", 0u) == id) {
                ++out.first;
                out.second = mv["pos"][0].get<double>();
            }
    }
    return out;
}

// Alice at the origin watching Bob 5 nodes away and Carol 30 away, once she
// has been told of both.
struct NearAndFar {
    std::unique_ptr<BotClient> alice, bob, carol;
    tolvane::ObjectRef near, far;   // Bob's and Carol's player objects
};

void join_near_and_far(NetServerFixture& s, NearAndFar& p) {
    p.alice = s.join("alice", "a");
    p.bob = s.join("bob", "b");
    p.carol = s.join("carol", "c");
    ASSERT_TRUE(p.alice && p.bob && p.carol);
    p.near = s.world().engine().get_player_by_name("bob");
    p.far = s.world().engine().get_player_by_name("carol");
    p.near->set_pos({5, 0, 0});
    p.far->set_pos({30, 0, 0});
    for (unsigned id : {p.near->id(), p.far->id()})
        ASSERT_TRUE(s.await(*p.alice, "object_add", [&](const Received& m) {
            return json::parse(m.json).value("id", 0u) == id;
        }));
}

}  // namespace

// Interest by distance: a near object's every move reaches the client, a far
// one's every other step (past the full-rate range), and where each ends up
// always arrives, also when its last move fell between its turns.
TEST(NetworkObjectTest, FarObjectsAreFollowedLessOftenAndTheirLastPositionArrives) {
    engine::net::NetGameConfig game_config;
    game_config.object_full_rate_range = 20;   // near within 20 nodes, far (every 2nd step) up to 40
    NetServerFixture s({}, {test_nodes()}, game_config);
    NearAndFar players;
    ASSERT_NO_FATAL_FAILURE(join_near_and_far(s, players));
    BotClient* alice = players.alice.get();
    const tolvane::ObjectRef &bob_object = players.near, &carol_object = players.far;
    const unsigned bob_id = bob_object->id(), carol_id = carol_object->id();
    // Where each was last said to be, and in how many steps' messages.
    const auto told = [&](unsigned id) { return moves_told(*alice, id); };
    const auto settle = [&] {
        // Long enough for every held move's turn and the messages to cross.
        for (int i = 0; i < 6; ++i) {
            s.pump_once();
            std::this_thread::sleep_for(5ms);
        }
        s.pump_until([] { return false; }, 100ms);
    };
    s.pump_until([] { return false; }, 100ms);
    alice->clear_received();
    double x_bob = 5, x_carol = 30;
    for (int step = 0; step < 20; ++step) {
        x_bob += 0.25;
        x_carol += 0.25;
        bob_object->set_pos({x_bob, 0, 0});
        carol_object->set_pos({x_carol, 0, 0});
        s.pump_once();
    }
    settle();
    const auto [bob_moves, bob_at] = told(bob_id);
    const auto [carol_moves, carol_at] = told(carol_id);
    EXPECT_EQ(bob_moves, 20) << "every move of a near object";
    EXPECT_GE(carol_moves, 9);
    EXPECT_LE(carol_moves, 11) << "a far object every other step";
    EXPECT_EQ(bob_at, x_bob);
    EXPECT_EQ(carol_at, x_carol);
    // One more move, then none: whether it fell on the far object's turn or
    // between, its position arrives.
    for (int extra = 0; extra < 2; ++extra) {
        SCOPED_TRACE(extra);
        alice->clear_received();
        x_carol += 0.5;
        carol_object->set_pos({x_carol, 0, 0});
        s.pump_once();
        settle();
        const auto [moves, at] = told(carol_id);
        EXPECT_EQ(moves, 1);
        EXPECT_EQ(at, x_carol);
    }
}

// A client sent more than its byte budget has far objects' moves held back
// (near ones and everything else still come), is never dropped for it, and
// gets where each far object is once it is back within the budget.
TEST(NetworkObjectTest, OverItsByteBudgetAClientWaitsForFarMovesAndThenGetsTheLastPosition) {
    engine::net::NetGameConfig game_config;
    game_config.object_full_rate_range = 20;
    game_config.client_bytes_per_second = 20000;
    NetServerFixture s({}, {test_nodes()}, game_config);
    NearAndFar players;
    ASSERT_NO_FATAL_FAILURE(join_near_and_far(s, players));
    auto& engine = s.world().engine();
    BotClient* alice = players.alice.get();
    const tolvane::ObjectRef &bob_object = players.near, &carol_object = players.far;
    const unsigned bob_id = bob_object->id(), carol_id = carol_object->id();
    // Three seconds' worth of the server's time pays back whatever logging in cost.
    for (int i = 0; i < 60; ++i) s.pump_once();
    s.pump_until([] { return false; }, 100ms);
    const auto told = [&](unsigned id) { return moves_told(*alice, id); };
    // 60 KB for alice: 40 KB over her budget, two seconds of the server's time.
    engine.chat_send_player("alice", std::string(60000, 'x'));
    s.pump_once();
    std::this_thread::sleep_for(50ms);   // the network thread counts what it queued
    alice->clear_received();
    double x_bob = 5, x_carol = 30;
    for (int step = 0; step < 20; ++step) {   // one second
        x_bob += 0.25;
        x_carol += 0.25;
        bob_object->set_pos({x_bob, 0, 0});
        carol_object->set_pos({x_carol, 0, 0});
        s.pump_once();
    }
    // Without steps, so that the budget cannot refill meanwhile.
    std::this_thread::sleep_for(200ms);
    auto [bob_moves, bob_at] = told(bob_id);
    auto [carol_moves, carol_at] = told(carol_id);
    EXPECT_EQ(bob_moves, 20) << "near moves are not held";
    EXPECT_EQ(bob_at, x_bob);
    EXPECT_EQ(carol_moves, 0) << "far moves wait while over the budget";
    // Two more seconds: within the budget again, the far object's last position comes.
    alice->clear_received();
    for (int i = 0; i < 60; ++i) s.pump_once();
    s.pump_until([] { return false; }, 100ms);
    std::tie(carol_moves, carol_at) = told(carol_id);
    EXPECT_GE(carol_moves, 1);
    EXPECT_EQ(carol_at, x_carol);
    EXPECT_TRUE(engine.is_player_connected("alice")) << "nobody is dropped for the budget";
    EXPECT_EQ(s.game().closed_by_reason().count("Too slow"), 0u);
}

// A chat line for everyone reaches every client, whichever network thread
// serves it, once and in the order the lines were said.
TEST(NetworkTest, ChatLinesForEveryoneReachEveryClientOnEveryNetworkThreadInOrder) {
    engine::net::NetConfig config;
    config.io_threads = 3;
    NetServerFixture s(config);
    std::vector<std::unique_ptr<BotClient>> bots;
    for (int i = 0; i < 7; ++i) {
        bots.push_back(s.join("p" + std::to_string(i), "pw"));
        ASSERT_TRUE(bots.back());
    }
    for (auto& b : bots) b->clear_received();
    for (int line = 0; line < 5; ++line) s.world().engine().chat_send_all("line " + std::to_string(line));
    s.pump_once();
    for (std::size_t i = 0; i < bots.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(s.await(*bots[i], "chat", [](const Received& m) {
            return json::parse(m.json).value("text", "") == "line 4";
        }));
        std::vector<std::string> lines;
        for (const Received& m : bots[i]->received())
            if (m.type == "chat") {
                // The join lines of the last players may still be on their way.
                const std::string text = json::parse(m.json).value("text", "");
                if (text.rfind("line ", 0) == 0) lines.push_back(text);
            }
        EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2", "line 3", "line 4"}));
    }
}

// The engine hands each playing client its lines directly: lines for all
// and for one player, equal words among them, reach exactly the players
// they were for, once each and in order, also a player who was kicked and
// came back (its new client, not the closed one).
TEST(NetworkTest, LinesForAllAndForOneReachExactlyTheirPlayersOnceInOrder) {
    NetServerFixture s;
    auto& engine = s.world().engine();
    auto ann = s.join("ann", "a");
    ASSERT_TRUE(ann);
    auto ben = s.join("ben", "b");
    ASSERT_TRUE(ben);
    auto cid = s.join("cid", "c");
    ASSERT_TRUE(cid);
    ASSERT_TRUE(engine.kick_player("cid", std::string("testing")));
    ASSERT_TRUE(s.await(*cid, "disconnect"));
    cid = s.join("cid", "c");
    ASSERT_TRUE(cid);

    // Who is told (empty: everyone), and what.
    const std::vector<std::pair<std::string, std::string>> said = {
        {"", "same"}, {"ann", "same"}, {"", "same"}, {"ben", "for ben"}, {"cid", "for cid"}, {"", "last"}};
    for (auto* b : {ann.get(), ben.get(), cid.get()}) b->clear_received();
    for (const auto& [to, text] : said) {
        if (to.empty()) engine.chat_send_all(text);
        else engine.chat_send_player(to, text);
    }
    const std::vector<std::pair<BotClient*, std::vector<std::string>>> expected = {
        {ann.get(), {"same", "same", "same", "last"}},
        {ben.get(), {"same", "same", "for ben", "last"}},
        {cid.get(), {"same", "same", "for cid", "last"}}};
    for (const auto& [bot, lines] : expected) {
        SCOPED_TRACE(lines[2]);
        ASSERT_TRUE(s.await(*bot, "chat", [](const Received& m) {
            return json::parse(m.json).value("text", "") == "last";
        }));
        s.pump_once();   // anything sent twice would come with the next step at the latest
        std::vector<std::string> got;
        for (const Received& m : bot->received())
            if (m.type == "chat") {
                const std::string text = json::parse(m.json).value("text", "");
                if (text.rfind("***", 0) != 0) got.push_back(text);   // not the join lines still on their way
            }
        EXPECT_EQ(got, lines);
    }
}

TEST(NetworkObjectTest, OthersAreAddedFollowedAndRemovedAsTheyComeAndGo) {
    NetServerFixture s;
    auto alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    auto bob = s.join("bob", "b");
    ASSERT_TRUE(bob);
    auto carol = s.join("carol", "c");
    ASSERT_TRUE(carol);
    auto& engine = s.world().engine();
    const unsigned alice_id = engine.get_player_by_name("alice")->id();
    const unsigned carol_id = engine.get_player_by_name("carol")->id();
    auto added = s.await(*bob, "object_add", [&](const Received& m) {
        return json::parse(m.json).value("id", 0u) == alice_id;
    });
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(json::parse(added->json).value("name", ""), "alice");
    ASSERT_TRUE(s.await(*bob, "object_add", [&](const Received& m) {
        return json::parse(m.json).value("id", 0u) == carol_id;
    }));

    // Both others move in one step: one message, whose moves read as a list.
    engine.get_player_by_name("alice")->set_pos({3, 0, 0});
    engine.get_player_by_name("carol")->set_pos({-3, 0, 0});
    auto both = s.await(*bob, "object_moves", [&](const Received& m) {
        return moves_include(m, alice_id, 3) && moves_include(m, carol_id, -3);
    });
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(json::parse(both->json)["moves"].size(), 2u);
    // A player is not told of its own moves.
    EXPECT_FALSE(alice->wait_for("object_moves", 1ms, [&](const Received& m) {
        return moves_include(m, alice_id, 3);
    }));

    // All three move in one step: each is told of the two others, whatever
    // order the three were first seen in.
    const unsigned bob_id = engine.get_player_by_name("bob")->id();
    const std::vector<std::pair<BotClient*, unsigned>> players = {
        {alice.get(), alice_id}, {bob.get(), bob_id}, {carol.get(), carol_id}};
    for (auto& [bot, id] : players) bot->clear_received();
    engine.get_player_by_name("alice")->set_pos({5, 0, 0});
    engine.get_player_by_name("bob")->set_pos({6, 0, 0});
    engine.get_player_by_name("carol")->set_pos({7, 0, 0});
    const std::map<unsigned, double> to = {{alice_id, 5}, {bob_id, 6}, {carol_id, 7}};
    for (auto& [bot, self] : players) {
        SCOPED_TRACE(self);
        auto moves = s.await(*bot, "object_moves", [&](const Received& m) {
            return json::parse(m.json)["moves"].size() >= 2;
        });
        ASSERT_TRUE(moves.has_value());
        std::set<unsigned> told;
        const json message = json::parse(moves->json);
        for (const auto& mv : message["moves"]) {
            told.insert(mv.value("id", 0u));
            EXPECT_EQ(mv["pos"][0].get<double>(), to.at(mv.value("id", 0u)));
        }
        std::set<unsigned> others;
        for (auto& [b, id] : players)
            if (id != self) others.insert(id);
        EXPECT_EQ(told, others);
    }

    // Out of range and back again.
    engine.get_player_by_name("alice")->set_pos({200, 0, 0});
    ASSERT_TRUE(s.await(*bob, "object_remove", [&](const Received& m) {
        return json::parse(m.json).value("id", 0u) == alice_id;
    }));
    bob->clear_received();
    engine.get_player_by_name("alice")->set_pos({4, 0, 0});
    auto back = s.await(*bob, "object_add", [&](const Received& m) {
        return json::parse(m.json).value("id", 0u) == alice_id;
    });
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(json::parse(back->json)["pos"], json::array({4, 0, 0}));

    // Properties changed while Bob is away (Carol sees Alice all along)
    // come with Alice's next add for Bob.
    auto alice_object = engine.get_player_by_name("alice");
    auto bob_object = engine.get_player_by_name("bob");
    bob_object->set_pos({300, 0, 0});
    ASSERT_TRUE(s.await(*bob, "object_remove", [&](const Received& m) {
        return json::parse(m.json).value("id", 0u) == alice_id;
    }));
    tolvane::ObjectProperties props = alice_object->get_properties();
    props.nametag = "Lady Alice";
    props.textures = {"alice.png"};
    alice_object->set_properties(props);
    alice_object->set_pos({4.5, 0, 0});
    bob->clear_received();
    bob_object->set_pos({6, 0, 0});
    auto renamed = s.await(*bob, "object_add", [&](const Received& m) {
        return json::parse(m.json).value("id", 0u) == alice_id;
    });
    ASSERT_TRUE(renamed.has_value());
    const json add = json::parse(renamed->json);
    EXPECT_EQ(add["properties"].value("nametag", ""), "Lady Alice");
    EXPECT_EQ(add["properties"]["textures"], json::array({"alice.png"}));
    EXPECT_EQ(add["pos"], json::array({4.5, 0, 0}));
    EXPECT_EQ(add.value("kind", ""), "player");
    EXPECT_EQ(add.value("name", ""), "alice");

    // A player that leaves is gone for the others at once.
    carol->close();
    ASSERT_TRUE(s.await(*bob, "object_remove", [&](const Received& m) {
        return json::parse(m.json).value("id", 0u) == carol_id;
    }));
}

namespace {

// The latest copy of each block a bot was sent: the names of the nodes in it.
std::map<std::array<int, 3>, std::vector<std::string>> blocks_of(const BotClient& bot) {
    std::map<std::array<int, 3>, std::vector<std::string>> out;
    for (const Received& m : bot.received()) {
        if (m.type != "block") continue;
        const json j = json::parse(m.json);
        out[{j["pos"][0].get<int>(), j["pos"][1].get<int>(), j["pos"][2].get<int>()}] =
            j["names"].get<std::vector<std::string>>();
    }
    return out;
}

bool holds(const std::map<std::array<int, 3>, std::vector<std::string>>& blocks, std::array<int, 3> at,
           const std::string& name) {
    auto it = blocks.find(at);
    return it != blocks.end() && std::find(it->second.begin(), it->second.end(), name) != it->second.end();
}

// The blocks within one of `centre` that the bot has not been sent.
std::vector<std::array<int, 3>> missing_around(const BotClient& bot, std::array<int, 3> centre) {
    const auto blocks = blocks_of(bot);
    std::vector<std::array<int, 3>> missing;
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                const std::array<int, 3> at{centre[0] + x, centre[1] + y, centre[2] + z};
                if (!blocks.count(at)) missing.push_back(at);
            }
    return missing;
}

}  // namespace

// Blocks go out a few a step, nearest first, in a walk that goes on where
// it stopped. A block that changes reaches the client whether the walk has
// passed it or not; one that could not load is sent when it does; and a
// client that moves on, while loading or after, ends with every block
// around it and no changes from the blocks it left.
TEST(NetworkBlockTest, EveryBlockAroundArrivesWithItsChangesWhileTheClientLoadsAndMoves) {
    engine::net::NetGameConfig game;
    game.block_send_radius = 1;
    game.blocks_per_step = 2;
    NetServerFixture s({}, {test_nodes()}, game);
    // Far from the spawn, whose blocks go out while the bot logs in: node
    // (x, y, z) and block (bx, by, bz) of the test stand 10 blocks along z.
    auto node = [](double x, double y, double z) { return tolvane::Pos{x, y, z + 160}; };
    auto block = [](int x, int y, int z) { return std::array<int, 3>{x, y, z + 10}; };
    s.world().unload(node(24, 8, 24));   // block (1,0,1) cannot load for now
    auto bot = s.join("walker", "w");
    ASSERT_TRUE(bot);
    auto player = s.world().engine().get_player_by_name("walker");
    player->set_pos(node(8, 8, 8));                            // block (0,0,0)
    s.world().set_node(node(31, 31, 31), "nettest:stone");     // block (1,1,1): the walk reaches it last
    // One step: the nearest blocks only.
    s.pump_once();
    ASSERT_TRUE(bot->wait_for("block", 5s, [&](const Received& m) {
        return is_node_message(m, 8, 8, 8 + 160);
    }));
    EXPECT_GT(missing_around(*bot, block(0, 0, 0)).size(), 20u);

    // A change in a block already sent goes out again.
    s.world().set_node(node(3, 3, 3), "nettest:stone");
    s.pump_once();
    EXPECT_TRUE(bot->wait_for("block", 5s, [&](const Received& m) {
        return is_node_message(m, 8, 8, 8 + 160) &&
               json::parse(m.json)["names"] == json::array({"air", "nettest:stone"});
    }));

    // Moving on while loading: every block around the new centre comes,
    // the changed one with its change, except the one that cannot load.
    player->set_pos(node(24, 8, 8));                           // block (1,0,0)
    using Missing = std::vector<std::array<int, 3>>;
    EXPECT_TRUE(s.pump_until([&] { return missing_around(*bot, block(1, 0, 0)) == Missing{block(1, 0, 1)}; }));
    EXPECT_TRUE(holds(blocks_of(*bot), block(1, 1, 1), "nettest:stone"));
    s.pump_until([] { return false; }, 100ms);
    EXPECT_EQ(missing_around(*bot, block(1, 0, 0)), Missing{block(1, 0, 1)});
    s.world().load(node(24, 8, 24));
    s.world().set_node(node(24, 8, 24), "nettest:stone");
    EXPECT_TRUE(s.pump_until([&] { return holds(blocks_of(*bot), block(1, 0, 1), "nettest:stone"); }));

    // Moving on with every block sent: a change in a block it keeps comes
    // at once; one in a block it left does not.
    player->set_pos(node(40, 8, 8));                           // block (2,0,0)
    s.world().set_node(node(20, 8, 8), "nettest:stone");       // block (1,0,0), still around
    s.world().set_node(node(3, 3, 3), "air");                  // block (0,0,0), left behind
    EXPECT_TRUE(s.pump_until([&] {
        return missing_around(*bot, block(2, 0, 0)).empty() && holds(blocks_of(*bot), block(1, 0, 0), "nettest:stone");
    }));
    s.pump_until([] { return false; }, 100ms);
    EXPECT_TRUE(holds(blocks_of(*bot), block(0, 0, 0), "nettest:stone"));
}

// Block messages name their nodes from a copy of the registry's names:
// a kind that gets its id after blocks went out is named all the same.
TEST(NetworkBlockTest, AKindFirstSeenAfterBlocksWentOutIsNamed) {
    NetServerFixture s;
    auto bot = s.join("namer", "n");
    ASSERT_TRUE(bot);
    ASSERT_TRUE(s.await(*bot, "block"));
    auto& engine = s.world().engine();
    const auto where = tolvane::Pos{1, 1, 1};
    const engine::content_t later = engine.items().id_of("nettest:later");
    engine::MapBlock* block = engine.map().emerge_block(engine::block_containing(engine::NodePos::from(where)));
    ASSERT_TRUE(block);
    block->set(engine::node_index(engine::NodePos::from(where)), engine::MapNode{later, 0, 0});
    EXPECT_TRUE(s.pump_until([&] { return holds(blocks_of(*bot), {0, 0, 0}, "nettest:later"); }));
}

// The bot program against the server, while the test pumps it.
struct BotRun {
    int exit_code = -1;
    std::string out, err;
};
BotRun run_bot(NetServerFixture& s, const std::vector<std::string>& args, const std::string& script = "") {
    BotRun r;
    const std::string bin = (test::server_binary().parent_path() / "tolvane-bot").string();
    if (!std::filesystem::exists(bin)) {
        ADD_FAILURE() << "no bot program at " << bin;
        return r;
    }
    const auto dir = s.world().world_dir();
    const auto script_path = dir / "script.txt", out_path = dir / "bot_out.txt", err_path = dir / "bot_err.txt";
    std::ofstream(script_path) << script;
    std::vector<std::string> all = {bin, "--port", std::to_string(s.port())};
    all.insert(all.end(), args.begin(), args.end());
    if (!script.empty()) all.insert(all.end(), {"--script", script_path.string()});
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out_path.c_str(), "w", stdout);
        std::freopen(err_path.c_str(), "w", stderr);
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        std::_Exit(127);
    }
    int status = 0;
    s.pump_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream out, err;
    out << std::ifstream(out_path).rdbuf();
    err << std::ifstream(err_path).rdbuf();
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The bot's script commands play as a player would: digging takes the
// node's real dig time, moving walks, and an unknown line stops the bot
// with status 2, naming the line.
TEST(BotProgramTest, DigsWithTheDigTimeWalksAndStopsAtAnUnknownLine) {
    NetServerFixture s;
    lay_floor(s, -2, 8);
    s.world().set_node({2, 0, 1}, "nettest:slow");
    const BotRun dig = run_bot(s, {"--name", "digger"}, "dig 2 0 1\n");
    EXPECT_EQ(dig.exit_code, 0) << dig.err;
    EXPECT_EQ(s.world().node({2, 0, 1}).name, "air") << dig.out;
    EXPECT_EQ(s.world().engine().get_player_by_name("digger"), nullptr);

    const BotRun walk = run_bot(s, {"--name", "walker"}, "move 3 -0.5 0\nsay here\n");
    EXPECT_EQ(walk.exit_code, 0) << walk.err;
    EXPECT_EQ(walk.out.find("Movement refused"), std::string::npos) << walk.out;
    EXPECT_NE(walk.out.find("<walker> here"), std::string::npos) << "printed as it arrived: " << walk.out;

    const BotRun unknown = run_bot(s, {"--name", "typo"}, "say hi\njump 1 2 3\n");
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("line 2"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("jump 1 2 3"), std::string::npos) << unknown.err;

    const BotRun help = run_bot(s, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* command : {"dig X Y Z", "move X Y Z", "inv FROM", "craft [N]", "status 2"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command << "\n" << help.out;
}

// A castle built by two players through the network: walls from both, an
// oak door and an ironbound chest of Alice's. The door opens for Alice and
// not for Bob, before and after the server restarts; the walls, the door as
// it was left, the chest with its owner and contents come back, and both
// players are sent them when they log in again.
TEST(NetworkCastleTest, ACastleBuiltByTwoPlayersSurvivesARestart) {
    NetServerFixture s({}, {"castle"});
    for (double x = 2; x <= 4; ++x)
        for (double z = 0; z <= 7; ++z) s.world().set_node({x, -1, z}, "default:stone");
    auto alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    auto bob = s.join("bob", "b");
    ASSERT_TRUE(bob);
    auto give = [&](const std::string& who, int slot, const std::string& item, int count) {
        s.world().engine().get_player_by_name(who)->get_inventory()->set_stack("main", slot,
                                                                                tolvane::ItemStack(item, count));
    };
    give("alice", 0, "castle:stonewall", 5);
    give("alice", 1, "castle:oak_door", 1);
    give("alice", 2, "castle:ironbound_chest", 1);
    give("bob", 0, "castle:stonewall", 5);
    auto node_is = [&](tolvane::Pos p, const std::string& name) {
        return s.pump_until([&] { return s.world().node(p).name == name; });
    };

    // Walls from both, then Alice's door and chest.
    alice->wield(0);
    alice->place(3, -1, 0, 3, 0, 0);
    ASSERT_TRUE(node_is({3, 0, 0}, "castle:stonewall"));
    bob->wield(0);
    bob->place(3, -1, 1, 3, 0, 1);
    ASSERT_TRUE(node_is({3, 0, 1}, "castle:stonewall"));
    bob->place(3, 0, 1, 3, 1, 1);
    ASSERT_TRUE(node_is({3, 1, 1}, "castle:stonewall"));
    alice->wield(1);
    alice->place(3, -1, 4, 3, 0, 4);
    ASSERT_TRUE(node_is({3, 0, 4}, "castle:oak_door_b_1"));
    ASSERT_EQ(s.world().node({3, 1, 4}).name, "castle:oak_door_t_1");
    alice->wield(2);
    alice->place(3, -1, 6, 3, 0, 6);
    ASSERT_TRUE(node_is({3, 0, 6}, "castle:ironbound_chest"));
    alice->inv_move("current_player", "main", 0, "nodemeta:3,0,6", "main", 0, 2);
    ASSERT_TRUE(s.pump_until([&] {
        auto* meta = s.world().engine().get_meta({3, 0, 6});
        return meta && meta->inventory().get_stack("main", 0) == tolvane::ItemStack("castle:stonewall", 2);
    }));

    // Bob cannot open the door; Alice opens it (with an empty hand).
    auto click_door = [&](BotClient& who) {
        who.wield(7);
        who.place(3, 0, 4, 2, 0, 4);
        s.pump_until([] { return false; }, 300ms);
    };
    click_door(*bob);
    EXPECT_EQ(s.world().node({3, 0, 4}).name, "castle:oak_door_b_1");
    click_door(*alice);
    ASSERT_TRUE(node_is({3, 0, 4}, "castle:oak_door_b_2"));
    EXPECT_EQ(s.world().node({3, 1, 4}).name, "castle:oak_door_t_2");

    alice.reset();
    bob.reset();
    s.restart();

    alice = s.join("alice", "a");
    ASSERT_TRUE(alice);
    bob = s.join("bob", "b");
    ASSERT_TRUE(bob);
    // Both are sent the block with every piece of the castle in it.
    for (BotClient* who : {alice.get(), bob.get()}) {
        auto block = s.await(*who, "block", [](const Received& m) {
            if (!is_node_message(m, 3, 0, 0)) return false;
            const json names = json::parse(m.json)["names"];
            for (const char* n : {"castle:stonewall", "castle:oak_door_b_2", "castle:oak_door_t_2",
                                  "castle:ironbound_chest"})
                if (std::find(names.begin(), names.end(), n) == names.end()) return false;
            return true;
        });
        EXPECT_TRUE(block.has_value());
    }
    for (const tolvane::Pos& p : {tolvane::Pos{3, 0, 0}, tolvane::Pos{3, 0, 1}, tolvane::Pos{3, 1, 1}})
        EXPECT_EQ(s.world().node(p).name, "castle:stonewall");
    const tolvane::NodeMeta* chest = s.world().engine().get_meta({3, 0, 6});
    ASSERT_NE(chest, nullptr);
    EXPECT_EQ(chest->get_string("owner"), "alice");
    EXPECT_EQ(chest->inventory().get_stack("main", 0), tolvane::ItemStack("castle:stonewall", 2));

    // The door still answers to Alice alone: Bob cannot shut it, she can.
    click_door(*bob);
    EXPECT_EQ(s.world().node({3, 0, 4}).name, "castle:oak_door_b_2");
    click_door(*alice);
    EXPECT_TRUE(node_is({3, 0, 4}, "castle:oak_door_b_1"));
    EXPECT_EQ(s.world().node({3, 1, 4}).name, "castle:oak_door_t_1");
}

namespace {

// The param1 of node (x, y, z) in the latest copy of its block the bot was
// sent; none before one arrived.
std::optional<int> sent_param1(const BotClient& bot, int x, int y, int z) {
    std::optional<int> found;
    for (const Received& m : bot.received()) {
        if (m.type != "block" || !is_node_message(m, x, y, z)) continue;
        const auto packed = protocol::base64_decode(json::parse(m.json)["data"].get<std::string>());
        if (!packed) continue;
        std::string raw(engine::NODES_PER_BLOCK * 4, '\0');
        const std::size_t n = ZSTD_decompress(raw.data(), raw.size(), packed->data(), packed->size());
        if (ZSTD_isError(n) || n != raw.size()) continue;
        const int index = (((z & 15) * 16) + (y & 15)) * 16 + (x & 15);
        found = static_cast<unsigned char>(raw[static_cast<std::size_t>(index) * 4 + 2]);
    }
    return found;
}

}  // namespace

// The light a block modifier makes is spread when the pass ends, before the
// blocks go out: a rule turns a spark into a torch in a closed tunnel across
// a block border, and the client gets both blocks with the torch's light,
// the one beyond the border changed in its light alone.
TEST(NetworkBlockTest, LightMadeByABlockModifierReachesTheClientInEveryBlockItLit) {
    tolvane::PackageInfo sparks{"netsparks", {"nettest"}, {}, [](tolvane::Core& core) {
                                     tolvane::ItemDef torch;
                                     torch.paramtype = tolvane::ParamType::light;
                                     torch.sunlight_propagates = true;
                                     torch.light_source = 13;
                                     core.register_node("netsparks:torch", torch);
                                     core.register_node("netsparks:spark", tolvane::ItemDef{});
                                     tolvane::AbmDef light_up;
                                     light_up.nodenames = {"netsparks:spark"};
                                     light_up.interval = 1;
                                     light_up.chance = 1;
                                     light_up.action = [&core](tolvane::NodePos p, const tolvane::Node&, int, int) {
                                         core.host().set_node(p, tolvane::Node{"netsparks:torch"});
                                     };
                                     core.register_abm(std::move(light_up));
                                 }};
    NetServerFixture s({}, {test_nodes(), sparks});
    // A tunnel along x from 10 to 21 at y 0, z 0: blocks (0,0,0) and (1,0,0).
    s.world().fill({9, -1, -1}, {22, 1, 1}, "nettest:stone");
    s.world().fill({10, 0, 0}, {21, 0, 0}, "air");
    auto bot = s.join("watcher", "w");
    ASSERT_TRUE(bot);
    ASSERT_TRUE(s.pump_until([&] { return sent_param1(*bot, 17, 0, 0).has_value(); })) << "the tunnel was never sent";
    EXPECT_EQ(sent_param1(*bot, 17, 0, 0), 0) << "the tunnel is dark";
    s.world().set_node({14, 0, 0}, "netsparks:spark");
    ASSERT_TRUE(s.pump_until([&] { return s.world().node({14, 0, 0}).name == "netsparks:torch"; }));
    // Day light low, night light high: 12 one node away, 10 three away.
    auto lit = [](int light) { return light << 4 | light; };
    EXPECT_TRUE(s.pump_until([&] {
        return sent_param1(*bot, 15, 0, 0) == lit(12) && sent_param1(*bot, 17, 0, 0) == lit(10);
    })) << "sent: " << sent_param1(*bot, 15, 0, 0).value_or(-1) << " and " << sent_param1(*bot, 17, 0, 0).value_or(-1);
}
