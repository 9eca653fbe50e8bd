// The load driver's item check (bot/lib/item_ledger.h): a bot's ledger of
// where its items are, kept from what the server sends it, balances through
// a place, a drop, a pick-up and a dig on a real server, and shows an item
// that vanished on the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bot/lib/bot_client.h"
#include "bot/lib/item_ledger.h"
#include "engine/engine.h"
#include "tests/support/served_world.h"
#include "tests/support/world_fixture.h"

namespace {

using namespace std::chrono_literals;

TEST(ItemLedgerTest, ItemStringsAreCountedByTheirExactName) {
    struct Case {
        std::string item;
        int count;
    };
    const std::vector<Case> cases = {
        {"default:dirt 99", 99},
        {"default:dirt", 1},
        {"default:dirt 5 0", 5},   // with a wear
        {"", 0},
        {"default:dirt_with_grass 4", 0},
        {"default:dir 4", 0},
        {"default:dirt x", 0},
        {"default:dirt -3", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bot::count_in_item_string(c.item, "default:dirt"), c.count) << "\"" << c.item << "\"";
    EXPECT_EQ(bot::count_in_lists({{"main", {"default:dirt 40", "", "default:stone 3", "default:dirt"}},
                                   {"craft", {"default:dirt 2"}}},
                                  "default:dirt"),
              43)
        << "every list counts";
}

TEST(ItemLedgerTest, TheSumSaysNothingWhileABotIsGoneOrAStackOfUnknownSizeLies) {
    bot::ItemLedger a("default:dirt", {{3, 0, 0}}), b("default:dirt", {{9, 0, 0}});
    a.read(protocol::to_client::Inventory{{{"main", {"default:dirt 10"}}}, std::nullopt});
    a.read(protocol::to_client::Node{{3, 0, 0}, "default:dirt", 0, 0});
    a.read(protocol::to_client::Inventory{{{"main", {"default:dirt 9"}}}, std::nullopt});
    b.read(protocol::to_client::Inventory{{{"main", {"default:dirt 10"}}}, std::nullopt});
    // A chest's inventory shown in a form is not the bot's.
    b.read(protocol::to_client::Inventory{{{"main", {"default:dirt 50"}}}, std::string("nodemeta:1,0,0")});
    EXPECT_EQ(a.given(), 10) << "the first inventory with the item is what was given";
    EXPECT_EQ(b.held(), 10);

    auto both = bot::sum_ledgers({{&a, false}, {&b, false}});
    EXPECT_TRUE(both.known());
    EXPECT_EQ(both.lost(), 0);
    EXPECT_EQ(bot::describe_items_lost(both), "0 (given 20: held 19, placed 1)")
        << "placed counts where the item went, given only what came into an inventory";

    protocol::to_client::ObjectAdd stack{7, "__builtin:item", "", {0, 1, 0}, 0, {}};
    stack.properties.textures = {"default:dirt"};
    a.read(stack);
    b.read(stack);   // the same stack seen by both
    auto lying = bot::sum_ledgers({{&a, false}, {&b, false}});
    EXPECT_EQ(lying.lying_stacks, 1);
    EXPECT_FALSE(lying.known());
    EXPECT_EQ(bot::describe_items_lost(lying).rfind("not known: 1 dropped stacks left lying", 0), 0u)
        << bot::describe_items_lost(lying);

    const auto gone = bot::sum_ledgers({{&a, true}, {&b, false}});
    EXPECT_FALSE(gone.known());
    EXPECT_EQ(bot::describe_items_lost(gone), "not known: 1 bots gone");
}

// A bot on a flat world with its own ledger, fed with everything it was sent.
class LedgerWorld {
public:
    LedgerWorld() : served_({.packages = {"default"}, .mapgen = "flat"}) {
        for (int bx = -1; bx <= 0; ++bx)
            for (int bz = -1; bz <= 0; ++bz)
                for (int by = -1; by <= 0; ++by) served_.world().engine().map().emerge_block({bx, by, bz});
    }
    test::WorldFixture& world() { return served_.world(); }

    bool join() {
        if (!bot.connect("127.0.0.1", served_.port())) return false;
        bot.send(protocol::to_server::Login{"keeper", "pw", protocol::kVersion});
        return pump_until([&] { return world().engine().is_player_connected("keeper"); });
    }
    // Steps the world until `done` holds for the ledger as the bot's
    // messages have it.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            served_.pump_once();
            std::this_thread::sleep_for(2ms);
            const auto all = bot.received();
            for (; seen_ < all.size(); ++seen_) {
                if (all[seen_].type == protocol::to_client::Block::t)
                    if (auto m = all[seen_].message()) blocks.push_back(std::get<protocol::to_client::Block>(*m).pos);
                if (bot::ItemLedger::wants(all[seen_].type))
                    if (auto m = all[seen_].message()) ledger.read(*m);
            }
            if (done()) return true;
        }
        return false;
    }
    bot::ItemTotals totals() const { return bot::sum_ledgers({{&ledger, false}}); }

    bot::BotClient bot;
    bot::ItemLedger ledger{"default:dirt", {{3, 0, 0}}};
    std::vector<protocol::Int3> blocks;   // the map blocks the bot was sent

private:
    test::ServedWorld served_;
    std::size_t seen_ = 0;
};

// Grass grows over placed dirt in the light; the node digs back to dirt, so
// the spot still holds the item. Other nodes there do not.
TEST(ItemLedgerTest, ASpotCountsTheItemAndWhatItTurnsIntoWhereItStands) {
    struct Case {
        const char* node;
        int placed;
    };
    for (const Case& c : {Case{"default:dirt", 1}, Case{"default:dirt_with_grass", 1}, Case{"default:stone", 0},
                          Case{"air", 0}}) {
        bot::ItemLedger ledger("default:dirt", {{3, 0, 0}}, {"default:dirt_with_grass"});
        ledger.read(protocol::to_client::Inventory{{{"main", {"default:dirt 10"}}}, std::nullopt});
        ledger.read(protocol::to_client::Node{{3, 0, 0}, "default:dirt", 0, 0});
        ledger.read(protocol::to_client::Inventory{{{"main", {"default:dirt 9"}}}, std::nullopt});
        ledger.read(protocol::to_client::Node{{3, 0, 0}, c.node, 0, 0});
        EXPECT_EQ(ledger.placed(), c.placed) << c.node;
        EXPECT_EQ(bot::sum_ledgers({{&ledger, false}}).lost(), 1 - c.placed) << c.node;
    }
}

TEST(ItemLedgerTest, ABotsLedgerBalancesThroughPlaceDropPickUpAndDigAndShowsAVanishedItem) {
    LedgerWorld w;
    ASSERT_TRUE(w.join());
    auto player = w.world().engine().get_player_by_name("keeper");
    ASSERT_TRUE(player);
    player->set_pos({0, 0, 0});
    player->get_inventory()->set_stack("main", 0, tolvane::ItemStack("default:dirt", 10));
    // A node's change reaches a client once it has the node's block.
    ASSERT_TRUE(w.pump_until([&] {
        return w.ledger.given().has_value() &&
               std::find(w.blocks.begin(), w.blocks.end(), protocol::Int3{0, 0, 0}) != w.blocks.end();
    }));
    EXPECT_EQ(*w.ledger.given(), 10);

    struct Stage {
        const char* what;
        std::function<void()> act;
        std::function<bool()> reached;
        bool known;
    };
    std::uint32_t dropped_id = 0;
    const std::vector<Stage> stages = {
        {"placed", [&] { w.bot.place(3, -1, 0, 3, 0, 0); },
         [&] { return w.ledger.placed() == 1 && w.ledger.held() == 9; }, true},
        {"dropped",
         [&] {
             w.bot.wield(0);
             w.bot.send(protocol::to_server::Drop{1});
         },
         [&] {
             if (w.ledger.lying().size() != 1 || w.ledger.held() != 8) return false;
             dropped_id = w.ledger.lying().begin()->first;
             return true;
         },
         false},   // one stack of a size the bot cannot see
        {"picked up", [&] { w.bot.send(protocol::to_server::PunchObject{dropped_id}); },
         [&] { return w.ledger.lying().empty() && w.ledger.held() == 9; }, true},
        {"dug",
         [&] {
             w.bot.dig_start(3, 0, 0);
             w.pump_until([] { return false; }, 1200ms);   // the hand takes 0.7 s on dirt
             w.bot.dig(3, 0, 0);
         },
         [&] { return w.ledger.placed() == 0 && w.ledger.held() == 10; }, true},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.what);
        s.act();
        ASSERT_TRUE(w.pump_until(s.reached)) << "held " << w.ledger.held() << ", placed " << w.ledger.placed()
                                             << ", lying " << w.ledger.lying().size();
        EXPECT_EQ(w.totals().known(), s.known);
        if (s.known) {
            EXPECT_EQ(w.totals().lost(), 0);
        }
    }
    EXPECT_EQ(w.world().node({3, 0, 0}).name, "air");

    // A dropped item that vanishes on the server is an item lost.
    w.bot.send(protocol::to_server::Drop{1});
    ASSERT_TRUE(w.pump_until([&] { return w.ledger.lying().size() == 1; }));
    w.world().engine().objects().get(w.ledger.lying().begin()->first)->remove();
    ASSERT_TRUE(w.pump_until([&] { return w.ledger.lying().empty(); }));
    const auto after = w.totals();
    EXPECT_TRUE(after.known());
    EXPECT_EQ(after.lost(), 1);
    EXPECT_EQ(bot::describe_items_lost(after), "1 (given 10: held 9, placed 0)");
}

}  // namespace
