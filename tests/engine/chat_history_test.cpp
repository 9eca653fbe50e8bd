#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/chat_history.h"
#include "engine/chat_receiver.h"
#include "engine/engine.h"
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

// What a player's receiver was handed, in order.
struct RecordingReceiver final : engine::ChatReceiver {
    std::vector<std::shared_ptr<const std::string>> lines;
    void receive_chat(const std::shared_ptr<const std::string>& line) override { lines.push_back(line); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(*l);
        return out;
    }
};

// A player's receiver is handed what its history keeps, in the same order:
// a line for all as one text shared by every player, a line for one player
// only to that player; a receiver taken back, or of a player who left,
// hears nothing more, and a player who comes back starts without one.
TEST(ChatHistoryTest, AReceiverIsHandedExactlyItsPlayersLinesInOrder) {
    test::WorldFixture w;
    auto& engine = w.engine();
    RecordingReceiver ann, ben, cid;
    w.add_player("ann");
    w.add_player("ben");
    auto cid_player = w.add_player("cid");
    ASSERT_TRUE(engine.set_chat_receiver("ann", &ann));
    ASSERT_TRUE(engine.set_chat_receiver("ben", &ben));
    ASSERT_TRUE(engine.set_chat_receiver("cid", &cid));
    EXPECT_FALSE(engine.set_chat_receiver("nobody", &ann));

    // Who is told (empty: everyone), and what.
    const std::vector<std::pair<std::string, std::string>> said = {
        {"", "same"}, {"ann", "same"}, {"", "same"}, {"ben", "for ben"}, {"", "last"}};
    for (const auto& [to, text] : said) {
        if (to.empty()) w.host().chat_send_all(text);
        else w.host().chat_send_player(to, text);
    }
    EXPECT_EQ(ann.texts(), (std::vector<std::string>{"same", "same", "same", "last"}));
    EXPECT_EQ(ben.texts(), (std::vector<std::string>{"same", "same", "for ben", "last"}));
    EXPECT_EQ(cid.texts(), (std::vector<std::string>{"same", "same", "last"}));
    // The history keeps the same lines (after the join lines the receivers came too late for).
    for (const auto& [name, r] : std::vector<std::pair<std::string, const RecordingReceiver*>>{
             {"ann", &ann}, {"ben", &ben}, {"cid", &cid}}) {
        const std::vector<std::string> kept = w.chat_lines(name);
        ASSERT_GE(kept.size(), r->lines.size()) << name;
        EXPECT_EQ(std::vector<std::string>(kept.end() - static_cast<std::ptrdiff_t>(r->lines.size()), kept.end()),
                  r->texts())
            << name;
    }
    // The same line for all is one text; each line said anew is another, even with equal words.
    EXPECT_EQ(ann.lines[0].get(), ben.lines[0].get());
    EXPECT_EQ(ann.lines[0].get(), cid.lines[0].get());
    EXPECT_NE(ann.lines[0].get(), ann.lines[1].get());
    EXPECT_NE(ann.lines[1].get(), ann.lines[2].get());

    ASSERT_TRUE(engine.set_chat_receiver("ben", nullptr));
    w.remove_player(cid_player);   // the others are told cid left
    w.host().chat_send_all("after");
    EXPECT_EQ(ann.texts().back(), "after");
    EXPECT_EQ(ann.texts().size(), 6u) << "the leave line and \"after\"";
    EXPECT_EQ(ben.texts().size(), 4u);
    EXPECT_EQ(cid.texts().size(), 3u);
    EXPECT_EQ(w.chat_lines("ben").back(), "after") << "the history keeps it without a receiver";

    w.add_player("cid");
    w.host().chat_send_all("again");
    EXPECT_EQ(cid.texts().size(), 3u) << "a new session has no receiver until one is set";
    EXPECT_EQ(w.chat_lines("cid").back(), "again");
    EXPECT_EQ(ann.texts().back(), "again");
}

}  // namespace
