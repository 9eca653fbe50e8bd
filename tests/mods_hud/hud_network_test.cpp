// What reaches a client: the bars and their numbers, the flags that hide the
// client's own bars, the gauges with their textures and attachment, and the
// respawn with full health; all through a real server and the bot client.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "bot/lib/bot_client.h"
#include "tests/mods_hud/hud_world.h"
#include "tests/support/served_world.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
using ::bot::BotClient;
using ::bot::Received;

namespace {

// Joins a served world with bot clients in one thread. The server moves on only when it is pumped,
// so a test has to wait through `await` or pump by itself; merely sleeping would bring no new
// messages.
class HudServer {
public:
    explicit HudServer(std::vector<std::pair<std::string, std::string>> settings = {})
        : served_(hudtest::options(std::move(settings))) {}
    test::WorldFixture& world() { return served_.world(); }

    void pump_once() { served_.pump_once(); }
    // Takes turns between pumping the server and looking at the bot's messages until one of the
    // given type fits. Without a `match` the first of that type will do. After 15 seconds of real
    // time it gives up and returns nothing, so a missing message fails a test instead of hanging
    // it.
    std::optional<Received> await(BotClient& bot, const std::string& type,
                                  const std::function<bool(const json&)>& match = {}) {
        std::optional<Received> got;
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < until) {
            pump_once();
            // The wait is kept to a millisecond because the server stands still during it.
            got = bot.wait_for(type, 1ms, [&](const Received& m) { return !match || match(json::parse(m.json)); });
            if (got) return got;
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
    std::unique_ptr<BotClient> join(const std::string& name) {
        auto bot = std::make_unique<BotClient>();
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        // After a failed login the test goes on with the bot it got.
        EXPECT_TRUE(bot->connect("127.0.0.1", served_.port()));
        bot->send_raw(json{{"t", "login"}, {"name", name}, {"password", ""}, {"version", 1}}.dump());
        EXPECT_TRUE(await(*bot, "login_ok")) << name;
        return bot;
    }
    tolvane::ObjectRef player(const std::string& name) { return world().engine().get_player_by_name(name); }

private:
    test::ServedWorld served_;
};

// The id of the HUD element with `texture` among the hud_add messages.
std::optional<int> bar_id(HudServer& s, BotClient& bot, const std::string& texture, double number) {
    // The returned id is how later hud_change messages name this bar; they do not repeat the
    // texture. The number is checked as it was when the bar was added.
    auto m = s.await(bot, "hud_add", [&](const json& j) { return j["def"]["text"] == texture; });
    if (!m) return std::nullopt;
    const json j = json::parse(m->json);
    EXPECT_EQ(j["def"]["number"].get<double>(), number) << texture;
    EXPECT_EQ(j["def"]["type"], "statbar");
    return j["id"].get<int>();
}

// Id, stat and value must all fit in one message, so changes of other bars and values in between
// are passed over. It needs a value the bar does not already show, because an unchanged number is
// not sent again.
bool number_changed(HudServer& s, BotClient& bot, int id, double value) {
    return s
        .await(bot, "hud_change",
               [&](const json& j) { return j["id"] == id && j["stat"] == "number" && j["value"] == value; })
        .has_value();
}

}  // namespace

TEST(HudNetworkTest, TheClientDrawsOurBarsInsteadOfItsOwnAndSeesTheirNumbersChange) {
    HudServer s;
    auto alice = s.join("alice");
    // Waits for the message that hides the bar and not just for any flags, since flags may also
    // arrive before the package has set its own.
    auto flags = s.await(*alice, "hud_flags", [](const json& j) { return j["flags"]["healthbar"] == false; });
    ASSERT_TRUE(flags);
    EXPECT_EQ(json::parse(flags->json)["flags"]["breathbar"], false);
    EXPECT_TRUE(s.await(*alice, "hud_hotbar", [](const json& j) { return j["image"] == "hud_hotbar.png"; }));
    const auto heart = bar_id(s, *alice, "hud_heart_fg.png", 20);
    const auto air = bar_id(s, *alice, "hud_air_fg.png", 0);
    // Hunger is made first but asked for last, so this relies on earlier waits not throwing away
    // messages that did not fit them.
    const auto hunger = bar_id(s, *alice, "hud_hunger_fg.png", 20);
    ASSERT_TRUE(heart && air && hunger);

    const tolvane::ObjectRef a = s.player("alice");
    for (int i = 0; i < 60; ++i) s.pump_once();   // the loop starts 2.5 s after the start
    a->set_hp(7);
    EXPECT_TRUE(number_changed(s, *alice, *heart, 7));
    // The client still gets its health as a message of its own, beside the bar that draws it.
    EXPECT_TRUE(s.await(*alice, "hp", [](const json& j) { return j["hp"] == 7; }));
    a->set_breath(3);
    EXPECT_TRUE(number_changed(s, *alice, *air, 6));
    // The breath goes 3, 10, 11 and the bar 6, 20, 0. Each number differs from the one before, so
    // each step has a change to wait for.
    a->set_breath(10);
    EXPECT_TRUE(number_changed(s, *alice, *air, 20));
    a->set_breath(11);
    EXPECT_TRUE(number_changed(s, *alice, *air, 0)) << "full breath: an empty bar";
    // The stored hunger travels with the inventory: 20 as a stack ":" of 21.
    EXPECT_TRUE(s.await(*alice, "inventory", [](const json& j) {
        return j["lists"].contains("hunger") && j["lists"]["hunger"] == json::array({": 21"});
    }));
    s.world().core().api<tolvane::Hud>()->player("alice")->hunger = 13;
    EXPECT_TRUE(number_changed(s, *alice, *hunger, 13));
    // Coming from 13 matters: had the bar still shown 20, a hunger of 25 would be cut to the same
    // 20 and no change would be sent.
    s.world().core().api<tolvane::Hud>()->player("alice")->hunger = 25;
    EXPECT_TRUE(number_changed(s, *alice, *hunger, 20));
}

TEST(HudNetworkTest, WithoutDamageTheClientGetsNoBarsButItsOwnAreStillHidden) {
    HudServer s(std::vector<std::pair<std::string, std::string>>{{"enable_damage", "false"}});
    auto alice = s.join("alice");
    EXPECT_TRUE(s.await(*alice, "hud_flags", [](const json& j) { return j["flags"]["healthbar"] == false; }));
    // There is no message that says nothing will come, so the server first gets time in which it
    // could have added bars.
    for (int i = 0; i < 20; ++i) s.pump_once();
    // Asks the bot directly, because `await` would spend its whole 15 seconds before reporting
    // that nothing came.
    EXPECT_FALSE(alice->wait_for("hud_add", 1ms));
}

TEST(HudNetworkTest, OthersSeeTheHeadGaugeAttachedAndItsPictureFollowHealth) {
    HudServer s;
    auto alice = s.join("alice");
    auto bob = s.join("bob");
    const tolvane::ObjectRef b = s.player("bob");
    // Shows only that a bar came into view. It may be Alice's own, so its id is not used.
    auto add = s.await(*alice, "object_add", [](const json& j) { return j["kind"] == "gauges:hp_bar"; });
    ASSERT_TRUE(add);
    // Alice's own bar and Bob's: find the one hanging from Bob.
    std::optional<json> attach;
    // The predicate keeps the fitting message in `attach` as it goes, which is why the result of
    // `await` is not needed.
    s.await(*alice, "object_attach", [&](const json& j) {
        if (j["parent"] == b->id()) attach = j;
        return attach.has_value();
    });
    ASSERT_TRUE(attach);
    const unsigned bar = (*attach)["id"].get<unsigned>();
    // The same 0.9 above the player that the gauge tests see in the bar's position.
    EXPECT_EQ((*attach)["position"], json::array({0, 0.9, 0}));
    EXPECT_EQ((*attach)["bone"], "");

    b->set_hp(7);
    auto props = s.await(*alice, "object_props", [&](const json& j) { return j["id"] == bar; });
    ASSERT_TRUE(props);
    EXPECT_EQ(json::parse(props->json)["properties"]["textures"], json::array({"7.png"}));
    EXPECT_EQ(json::parse(props->json)["properties"]["visual"], "sprite");

    // Bob dies and respawns: full health, and the gauge shows it.
    b->set_hp(0);
    // The respawn is asked for by Bob's client, so it takes the same way through the server as a
    // real player's.
    bob->respawn();
    EXPECT_TRUE(s.await(*bob, "hp", [](const json& j) { return j["hp"] == 20; }));
    // Matches the picture as well as the id, because the bar may send another picture for the time
    // when Bob's health was 0.
    EXPECT_TRUE(s.await(*alice, "object_props", [&](const json& j) {
        return j["id"] == bar && j["properties"]["textures"] == json::array({"20.png"});
    }));
    // 11 is full breath, so the respawn restores that too.
    EXPECT_EQ(b->get_breath(), 11);

    // Bob leaves: his gauge goes from Alice's view.
    bob->close();
    EXPECT_TRUE(s.await(*alice, "object_remove", [&](const json& j) { return j["id"] == bar; }));
}

TEST(HudNetworkTest, AFurnaceGaugeShowsItsProgressAndGoesWhenTheFurnaceIsDug) {
    HudServer s;
    auto alice = s.join("alice");
    const tolvane::ObjectRef a = s.player("alice");
    test::WorldFixture& w = s.world();
    w.set_node({2, -1, 0}, "default:stone");
    w.wield(a, "default:furnace");
    w.place_on(a, {2, -1, 0});
    auto add = s.await(*alice, "object_add", [](const json& j) { return j["kind"] == "gauges:furnace_bar"; });
    ASSERT_TRUE(add);
    const unsigned bar = json::parse(add->json)["id"].get<unsigned>();
    EXPECT_EQ(json::parse(add->json)["pos"], json::array({2, 1, 0}));
    // The picture as the client has it: from the add, then from each change.
    json latest = json::parse(add->json)["properties"]["textures"];
    // Looks at the last known picture first. The message that adds the bar may already carry the
    // wanted one, and then no change follows and waiting for it would time out. A picture that was
    // seen is remembered for the next call.
    auto shows = [&](const std::string& texture) {
        const json want = json::array({texture});
        if (latest == want) return true;
        const bool seen = s.await(*alice, "object_props", [&](const json& j) {
                               return j["id"] == bar && j["properties"]["textures"] == want;
                           }).has_value();
        if (seen) latest = want;
        return seen;
    };
    EXPECT_TRUE(shows("0.png"));
    // Half of a coal lump's 40 seconds burnt: half a bar.
    w.meta({2, 0, 0}).inventory().set_stack("fuel", 0, tolvane::ItemStack("default:coal_lump"));
    w.meta({2, 0, 0}).inventory().set_stack("src", 0, tolvane::ItemStack("default:cobble"));
    // Steps the world itself and stops as soon as perc is "10", so the picture is still current
    // when it is looked for. The limit of 600 steps ends the loop if the furnace never burns, and
    // the next line then reports it.
    for (int i = 0; i < 600 && w.meta({2, 0, 0}).get_string("perc") != "10"; ++i) w.step();
    ASSERT_EQ(w.meta({2, 0, 0}).get_string("perc"), "10");
    EXPECT_TRUE(shows("10.png"));   // within the second before the furnace's next run
    // Emptied (a furnace with things in it cannot be dug) and dug.
    for (const char* list : {"fuel", "src", "dst"}) w.meta({2, 0, 0}).inventory().set_list(list, {tolvane::ItemStack()});
    w.wield(a, "default:pick_steel");
    w.dig(a, {2, 0, 0});
    // Only a dig that really left air may be followed by the wait for the bar's removal.
    ASSERT_EQ(w.node({2, 0, 0}).name, "air");
    EXPECT_TRUE(s.await(*alice, "object_remove", [&](const json& j) { return j["id"] == bar; }));
}
