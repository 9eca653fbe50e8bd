#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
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

// Histories reading one log of lines for everyone, each with lines of its
// own, answer as if every player kept its own list of the last lines it
// heard: players joining at different times, own lines between and across
// the log's wrap, logs kept no longer than the histories.
TEST(ChatHistoryTest, HistoriesOverOneLogKeepWhatEachPlayerHeardInOrder) {
    struct Case {
        const char* what;
        std::size_t log_capacity, history_capacity;
        int lines;
        int own_every;   // a line for one player instead of all every this many
    };
    const std::vector<Case> cases = {
        {"lines for all only, past the wrap", 4, 4, 19, 0},
        {"mostly own lines", 4, 4, 23, 1},
        {"mixed, past the wrap", 5, 5, 40, 3},
        {"a history asking for more than the log keeps", 3, 6, 30, 2},
        {"a longer log than the histories", 8, 3, 30, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::ChatLog log(c.log_capacity);
        std::vector<engine::ChatHistory> histories;
        std::vector<std::vector<std::string>> heard;   // what each player heard, all of it
        std::mt19937 rng(11);
        const std::size_t kept = std::min(c.log_capacity, c.history_capacity);
        for (int i = 0; i < c.lines; ++i) {
            if (i % 5 == 0 && histories.size() < 4) {   // someone joins
                histories.emplace_back(c.history_capacity, &log);
                heard.emplace_back();
            }
            const auto line = std::make_shared<const std::string>("line " + std::to_string(i));
            if (c.own_every > 0 && i % c.own_every == 0) {
                const std::size_t who = rng() % histories.size();
                histories[who].push(line);
                heard[who].push_back(*line);
            } else {
                log.push(line);
                for (auto& h : heard) h.push_back(*line);
            }
            for (std::size_t p = 0; p < histories.size(); ++p) {
                SCOPED_TRACE("player " + std::to_string(p) + " after line " + std::to_string(i));
                const std::vector<std::string>& all = heard[p];
                const std::vector<std::string> expected(
                    all.end() - static_cast<std::ptrdiff_t>(std::min(all.size(), kept)), all.end());
                ASSERT_EQ(histories[p].lines(), expected);
                ASSERT_EQ(histories[p].size(), expected.size());
                ASSERT_EQ(histories[p].empty(), expected.empty());
                if (!expected.empty()) {
                    ASSERT_EQ(histories[p].back(), expected.back());
                }
            }
        }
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
