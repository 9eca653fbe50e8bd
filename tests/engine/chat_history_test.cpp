#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/chat_history.h"
#include "tests/support/world_fixture.h"

namespace {

TEST(ChatHistoryTest, KeepsTheNewestLinesInOrderAcrossTheWrap) {
    engine::ChatHistory h(3);
    const std::vector<std::pair<int, std::vector<std::string>>> after = {
        {1, {"1"}}, {3, {"1", "2", "3"}}, {4, {"2", "3", "4"}}, {7, {"5", "6", "7"}}, {8, {"6", "7", "8"}}};
    int sent = 0;
    for (const auto& [count, expected] : after) {
        while (sent < count) h.push(std::make_shared<const std::string>(std::to_string(++sent)));
        EXPECT_EQ(h.lines(), expected) << "after " << count;
        EXPECT_EQ(h.size(), expected.size());
        EXPECT_EQ(h.back(), expected.back());
    }
}

// A line sent to everyone reaches each player's history, which keeps the
// last thousand lines.
TEST(ChatHistoryTest, EveryPlayerKeepsTheLastThousandLinesSentToAll) {
    test::WorldFixture w;
    auto alice = w.add_player("alice");
    auto bob = w.add_player("bob");
    for (int i = 1; i <= 1005; ++i) w.host().chat_send_all("line " + std::to_string(i));
    for (const auto& player : {alice, bob}) {
        const auto lines = w.chat_lines(player);
        ASSERT_EQ(lines.size(), 1000u);
        EXPECT_EQ(lines.front(), "line 6");
        EXPECT_EQ(lines.back(), "line 1005");
    }
}

// The fan-out walks the players in place: each connected player gets the
// line once, in joining order, and one who left gets nothing.
TEST(ChatHistoryTest, ALineForAllReachesEachConnectedPlayerOnceInJoiningOrder) {
    test::WorldFixture w;
    std::vector<std::pair<std::string, std::string>> delivered;
    w.engine().set_chat_sink([&](const std::string& to, const std::string& line) { delivered.emplace_back(to, line); });
    w.add_player("carol");
    auto alice = w.add_player("alice");
    w.add_player("bob");
    w.remove_player(alice);
    w.add_player("dave");
    delivered.clear();   // the join and leave lines
    w.host().chat_send_all("hello");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"carol", "hello"}, {"bob", "hello"}, {"dave", "hello"}};
    EXPECT_EQ(delivered, expected);
}

}  // namespace
