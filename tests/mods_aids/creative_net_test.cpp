// The creative inventory through the network: a bot receives the inventory
// form and the creative list, takes a stack, pages, and empties a slot into
// the trash; a book's text travels with the item.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bot/lib/bot_client.h"
#include "engine/engine.h"
#include "games/tolvane_game/mods/creative/creative.h"
#include "tests/support/served_world.h"
#include "tests/support/world_fixture.h"

using namespace std::chrono_literals;
using bot::BotClient;
using bot::Received;
namespace to_client = protocol::to_client;

namespace {

// A creative world served on a loopback port; the test thread steps it.
class CreativeServer {
public:
    // The step here runs before any bot can join, so the creative list is complete when the first
    // login is answered and its indexes hold for the whole test.
    CreativeServer() : served_({.packages = {"creative"}, .settings = {{"creative_mode", "true"}}}) {
        world().step();   // builds the creative list
    }
    test::WorldFixture& world() { return served_.world(); }
    // Each round steps the server once and then sleeps for at least 2 ms, which gives the loopback
    // traffic time to arrive; pump(20) thus takes 40 ms or more.
    void pump(int steps) {
        for (int i = 0; i < steps; ++i) {
            served_.pump_once();
            std::this_thread::sleep_for(2ms);
        }
    }

    // Steps the world until the bot received a message of `type` that `match` accepts.
    template <class M>
    std::optional<M> await(BotClient& bot, const std::function<bool(const M&)>& match = {}) {
        // The deadline turns a message that never comes into an empty result instead of a hang;
        // callers must check the optional before reading it.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            served_.pump_once();
            std::optional<M> found;
            // The wait is only 1 ms because this same thread steps the server: a long block here
            // would keep the awaited message from being sent. The result of wait_for is ignored,
            // since `found` alone tells whether a message was accepted.
            bot.wait_for(std::string(M::t), 1ms, [&](const Received& r) {
                auto message = r.message();
                if (!message || !std::holds_alternative<M>(*message)) return false;
                const M& m = std::get<M>(*message);
                if (match && !match(m)) return false;
                // The message is copied out because `m` refers into the local `message`, which
                // ends with this call of the lambda.
                found = m;
                return true;
            });
            if (found) return found;
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }
    // Returns null after recording the failure, as a gtest ASSERT cannot be used in a function
    // that returns a value. Callers therefore assert on the pointer before using the bot.
    std::unique_ptr<BotClient> join(const std::string& name) {
        auto bot = std::make_unique<BotClient>();
        EXPECT_TRUE(bot->connect("127.0.0.1", served_.port()));
        bot->send(protocol::to_server::Login{name, "pw", 1});
        if (!await<to_client::LoginOk>(*bot)) {
            ADD_FAILURE() << name << " did not log in";
            return nullptr;
        }
        return bot;
    }

private:
    test::ServedWorld served_;
};

// A missing list or one too short counts as no match, not as an error. An empty `item` matches a
// slot that exists and is empty, which the trash check relies on. `index` must not be negative.
bool main_slot_is(const to_client::Inventory& inv, int index, const std::string& item) {
    auto it = inv.lists.find("main");
    return it != inv.lists.end() && index < static_cast<int>(it->second.size()) && it->second[index] == item;
}

TEST(CreativeNetworkTest, ABotPagesTakesAndTrashesThroughTheNetwork) {
    CreativeServer s;
    auto bot = s.join("alice");
    ASSERT_TRUE(bot);

    // The filter passes over inventory forms without the creative list, so the start index read
    // below comes from the form under test.
    auto form = s.await<to_client::InventoryForm>(*bot, [](const to_client::InventoryForm& f) {
        return f.text.find("list[detached:creative;main;") != std::string::npos;
    });
    ASSERT_TRUE(form);
    EXPECT_EQ(tolvane::creative_start_index(form->text), 0);
    auto list = s.await<to_client::DetachedInventory>(
        *bot, [](const to_client::DetachedInventory& d) { return d.name == "creative"; });
    ASSERT_TRUE(list);
    const std::vector<std::string>& items = list->lists.at("main");
    const auto stone = std::find(items.begin(), items.end(), "default:stone");
    ASSERT_NE(stone, items.end());
    EXPECT_TRUE(s.await<to_client::DetachedInventory>(
        *bot, [](const to_client::DetachedInventory& d) { return d.name == "creative_trash"; }));

    // Taking: the stack arrives, the list stays as it was (no new list is sent).
    bot->clear_received();
    // The index comes from the list as the bot received it, so client and server must agree on the
    // order. The received messages were cleared just before, so the loop below sees only what
    // followed this move, not the lists sent at login.
    bot->inv_move("detached:creative", "main", static_cast<int>(stone - items.begin()), "current_player", "main", 0,
                  1);
    ASSERT_TRUE(s.await<to_client::Inventory>(
        *bot, [](const to_client::Inventory& inv) { return main_slot_is(inv, 0, "default:stone"); }));
    for (const Received& r : bot->received()) EXPECT_NE(r.type, "detached_inventory");

    // Paging: the next page's form arrives.
    bot->fields("", {{"creative_next", ">>"}});
    // The first page starts at 0 and shows 4 by 6 slots, so the second starts at 24.
    auto next = s.await<to_client::InventoryForm>(
        *bot, [](const to_client::InventoryForm& f) { return tolvane::creative_start_index(f.text) == 24; });
    EXPECT_TRUE(next);

    // The trash: the stack leaves the player's slot and the trash stays empty.
    bot->inv_move("current_player", "main", 0, "detached:creative_trash", "main", 0, 1);
    EXPECT_TRUE(s.await<to_client::Inventory>(
        *bot, [](const to_client::Inventory& inv) { return main_slot_is(inv, 0, ""); }));
    // This reads the server's own inventory, not what the bot was told about it.
    EXPECT_TRUE(s.world().host().get_detached_inventory("creative_trash")->is_empty("main"));
}

TEST(CreativeNetworkTest, ABooksTextTravelsWithTheItem) {
    CreativeServer s;
    auto bot = s.join("alice");
    ASSERT_TRUE(bot);
    // The text holds a semicolon, quotes and a newline, characters that could be mistaken for the
    // syntax around it; losing or splitting at one of them would make the parsed stack differ from
    // `book`.
    const tolvane::ItemStack book("default:book", 2, 0, "a;b \"c\"\nd");
    auto player = s.world().engine().get_player_by_name("alice");
    ASSERT_TRUE(player);
    // The slot is changed on the server's side; the pumping inside await then carries it to the
    // bot.
    player->get_inventory()->set_stack("main", 4, book);
    auto inv = s.await<to_client::Inventory>(
        *bot, [&](const to_client::Inventory& i) { return main_slot_is(i, 4, book.to_string()); });
    ASSERT_TRUE(inv);
    EXPECT_EQ(tolvane::ItemStack::parse(inv->lists.at("main")[4]), book);
}

TEST(CreativeNetworkTest, ADetachedInventoryOfOnePlayerReachesOnlyThatPlayer) {
    CreativeServer s;
    auto alice = s.join("alice");
    auto bob = s.join("bob");
    ASSERT_TRUE(alice && bob);
    tolvane::Inventory* own = s.world().host().create_detached_inventory("bag_alice", {}, "alice");
    ASSERT_TRUE(own);
    own->set_list("main", {tolvane::ItemStack("default:dirt", 5)});
    EXPECT_TRUE(s.await<to_client::DetachedInventory>(
        *alice, [](const to_client::DetachedInventory& d) { return d.name == "bag_alice"; }));
    // A message that must not come cannot be awaited, so bob gets 20 more steps after alice has
    // hers. The raw JSON is searched, which catches the name in a message of any type.
    s.pump(20);
    for (const Received& r : bob->received()) EXPECT_EQ(r.json.find("bag_alice"), std::string::npos);
    // Nor can bob take from it.
    bob->inv_move("detached:bag_alice", "main", 0, "current_player", "main", 0, 5);
    EXPECT_TRUE(s.await<to_client::Error>(*bob));
    // The error alone would not show that the stack was left alone, so the five items are checked
    // on the server too.
    EXPECT_EQ(own->get_stack("main", 0), tolvane::ItemStack("default:dirt", 5));
}

}  // namespace
