#include <gtest/gtest.h>

#include <string>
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

}  // namespace
