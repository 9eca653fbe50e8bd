// A fight over the network: one bot shoots another with a bow, and the
// victim's health falls on the server and in the victim's own client.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "bot/lib/bot_client.h"
#include "engine/engine.h"
#include "engine/net/net_game.h"
#include "engine/net/ws_server.h"
#include "tests/support/world_fixture.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

class FightServer {
public:
    FightServer() : world_({.packages = {"throwing"}, .settings = {{"password_hash_opslimit", "1"}}}) {
        engine::net::NetConfig config;
        // Port 0 lets the system pick a free port, so tests can run side by side; join() asks the
        // server which one it got.
        config.port = 0;
        server_ = std::make_unique<engine::net::NetServer>(config);
        const tolvane::Result<void> started = server_->start();
        EXPECT_TRUE(started.ok()) << started.error().message;
        game_ = std::make_unique<engine::net::NetGame>(world_.engine(), *server_);
    }
    // The game was built on references to the server and the world, so it goes first. The world is
    // the first member and is therefore destroyed last.
    ~FightServer() {
        game_.reset();
        server_->stop();
    }
    test::WorldFixture& world() { return world_; }

    // Receiving before the step lets a client's message act in that step, and sending after it
    // reports the result in the same round.
    void pump_once() {
        game_->receive();
        world_.step(1, 0.05);
        game_->send_updates();
    }
    // Nothing else drives the server, so every wait in this test has to go through here. The
    // timeout is in real time, while each round moves the game on by 0.05 second.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            pump_once();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    // Gives null when the connection fails, the login is refused or no answer comes within the 5
    // seconds.
    std::unique_ptr<bot::BotClient> join(const std::string& name) {
        auto b = std::make_unique<bot::BotClient>();
        if (!b->connect("127.0.0.1", server_->port())) return nullptr;
        b->send_raw(json{{"t", "login"}, {"name", name}, {"password", "pw"}, {"version", 1}}.dump());
        std::optional<bot::Received> r;
        pump_until([&] {
            // The wait is kept to 1 ms because this same thread must pump the server before it can
            // answer.
            r = b->wait_for("", 1ms, [](const bot::Received& m) { return m.type == "login_ok" || m.type == "login_failed"; });
            return r.has_value();
        });
        return r && r->type == "login_ok" ? std::move(b) : nullptr;
    }

private:
    test::WorldFixture world_;
    std::unique_ptr<engine::net::NetServer> server_;
    std::unique_ptr<engine::net::NetGame> game_;
};

// The last health the client was told.
int last_hp(bot::BotClient& b) {
    // Stays -1 until a health message has come; later messages overwrite earlier ones, so the
    // newest counts.
    int hp = -1;
    for (const auto& m : b.received())
        if (m.type == "hp") hp = json::parse(m.json).value("hp", -1);
    return hp;
}

TEST(NetworkFightTest, AnArrowFromOneBotWoundsTheOtherOnBothSidesOfTheWire) {
    FightServer s;
    auto archer = s.join("archer");
    ASSERT_TRUE(archer);
    auto target = s.join("target");
    ASSERT_TRUE(target);
    engine::Engine& e = s.world().engine();
    const tolvane::ObjectRef shooter = e.get_player_by_name("archer"), victim = e.get_player_by_name("target");
    ASSERT_TRUE(shooter && victim);
    shooter->set_pos({0, 0, 0});
    victim->set_pos({0, 0, 6});
    victim->set_hp(20);
    // The bow is in slot 0, which wield(0) selects below, and the arrows are in slot 1, where the
    // last check counts them.
    shooter->get_inventory()->set_list("main", {tolvane::ItemStack("throwing:bow_wood"),
                                                tolvane::ItemStack("throwing:arrow", 3)});
    // The client must know of the full 20 first, so that the 17 seen later is news of the hit.
    ASSERT_TRUE(s.pump_until([&] { return last_hp(*target) == 20; }));

    // Look along +Z (yaw 0), wield the bow and shoot.
    archer->move(0, 0, 0, 0, 0);
    archer->wield(0);
    // The condition is never met, so this simply pumps for 200 ms to let the move and the wield
    // reach the server before the shot; its false result is expected.
    s.pump_until([&] { return false; }, 200ms);
    ASSERT_TRUE(archer->use());
    ASSERT_TRUE(s.pump_until([&] { return victim->get_hp() < 20; }));
    EXPECT_EQ(victim->get_hp(), 17);   // an arrow's fleshy 3
    // Waited for separately, since the server's value changes before the message about it reaches
    // the client.
    EXPECT_TRUE(s.pump_until([&] { return last_hp(*target) == 17; }));
    EXPECT_EQ(shooter->get_inventory()->get_stack("main", 1).count, 2);
}

}  // namespace
