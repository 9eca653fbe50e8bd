// The transport gathers the messages waiting for a client into one WebSocket
// message, a line each. Standard clients (Beast's, as the bot uses, and the
// bot itself) must read every message in order, and the stream's own
// control frames (pings, pongs, close) must still pass between them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "bot/lib/bot_client.h"
#include "engine/net/ws_server.h"
#include "protocol/codec.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace beast = boost::beast;

struct Served {
    engine::net::NetServer server;
    std::uint32_t peer = 0;

    explicit Served(engine::net::NetConfig cfg = {}) : server(with_free_port(std::move(cfg))) {
        EXPECT_TRUE(server.start().ok());
    }
    static engine::net::NetConfig with_free_port(engine::net::NetConfig cfg) {
        cfg.port = 0;
        return cfg;
    }
    // Waits for the next connection and returns its peer id.
    bool await_connected() {
        for (int i = 0; i < 300; ++i) {
            for (const auto& e : server.poll())
                if (e.kind == engine::net::NetEvent::Kind::connected) {
                    peer = e.peer;
                    return true;
                }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

std::vector<std::string> numbered(int n, std::size_t pad = 0) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(json{{"t", "chat"}, {"n", i}, {"pad", std::string(pad, 'x')}}.dump());
    return out;
}

class BeastClient {
public:
    explicit BeastClient(std::uint16_t port) : ws_(io_) {
        boost::asio::ip::tcp::resolver resolver(io_);
        beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
        ws_.handshake("127.0.0.1", "/ws");
        ws_.control_callback([this](beast::websocket::frame_type kind, beast::string_view) {
            if (kind == beast::websocket::frame_type::pong) ++pongs;
        });
    }
    // Reads one WebSocket message and appends its lines.
    bool read_frame() {
        beast::flat_buffer buffer;
        beast::error_code ec;
        ws_.read(buffer, ec);
        if (ec) return false;
        ++frames;
        protocol::for_each_line(beast::buffers_to_string(buffer.data()),
                                [&](std::string_view line) { lines.push_back(json::parse(line)); });
        return true;
    }
    void ping() { ws_.ping({}); }
    void close() { ws_.close(beast::websocket::close_code::normal); }

    std::vector<json> lines;
    int frames = 0;
    int pongs = 0;

private:
    boost::asio::io_context io_;
    beast::websocket::stream<beast::tcp_stream> ws_;
};

TEST(GatheredFramesTest, MessagesQueuedTogetherArriveWholeAndInOrderInFewerFrames) {
    Served s;
    BeastClient client(s.server.port());
    ASSERT_TRUE(s.await_connected());
    auto texts = numbered(300);
    // White space between a JSON text's tokens may hold a line feed; the
    // message still arrives as one.
    texts[7] = "{\"t\":\"chat\",\n\"n\":7,\"pad\":\"\"}";
    // Larger than a gathered frame may grow: it goes in a frame of its own.
    texts[150] = json{{"t", "chat"}, {"n", 150}, {"pad", std::string(1500 * 1024, 'y')}}.dump();
    s.server.send_batch(s.peer, texts);
    while (client.lines.size() < texts.size()) ASSERT_TRUE(client.read_frame());
    ASSERT_EQ(client.lines.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(client.lines[i].value("n", -1), static_cast<int>(i));
    EXPECT_EQ(client.lines[150]["pad"].get<std::string>().size(), 1500u * 1024);
    const auto t = s.server.traffic();
    EXPECT_EQ(t.messages_out, texts.size());
    EXPECT_EQ(t.frames_out, static_cast<std::uint64_t>(client.frames));
    EXPECT_GE(client.frames, 2) << "the large message travels alone";
    EXPECT_LE(client.frames, 10) << "one write per message is what gathering saves";
}

// A message may be made of slices of a text shared with other messages (the
// moves of a step are): it arrives as the slices joined, in its place among
// the others; a slice past the end of the text is cut to it, and a line
// feed in one is white space, as in any other message.
TEST(GatheredFramesTest, AMessageOfSlicesArrivesAsItsSlicesJoined) {
    Served s;
    BeastClient client(s.server.port());
    ASSERT_TRUE(s.await_connected());
    const auto source = std::make_shared<const std::string>(std::string(R"({"t":"chat","n":7})") + R"(,"x":)" + "\n1}");
    using Slices = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    auto sliced = [&](Slices slices) {
        engine::net::Outgoing m;
        m.source = source;
        m.slices = std::move(slices);
        return m;
    };
    std::vector<engine::net::Outgoing> messages;
    messages.emplace_back(std::string(R"({"t":"chat","n":0})"));
    messages.push_back(sliced({{0, 18}}));                        // {"t":"chat","n":7}
    messages.push_back(sliced({{0, 17}, {18, 5}, {23, 1000}}));   // {"t":"chat","n":7,"x":<line feed>1}
    messages.push_back(sliced({{0, 17}, {999, 5}, {17, 1}}));     // {"t":"chat","n":7}
    messages.emplace_back(std::string(R"({"t":"chat","n":9})"));
    std::vector<std::pair<std::uint32_t, std::vector<engine::net::Outgoing>>> batches;
    batches.emplace_back(s.peer, std::move(messages));
    s.server.send_batches(std::move(batches));
    while (client.lines.size() < 5) ASSERT_TRUE(client.read_frame());
    ASSERT_EQ(client.lines.size(), 5u);
    const int expected[] = {0, 7, 7, 7, 9};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(client.lines[i].value("n", -1), expected[i]) << i;
    EXPECT_EQ(client.lines[2].value("x", 0), 1);
    EXPECT_FALSE(client.lines[1].contains("x"));
    // Counted once the write is done, which the client may see first.
    for (int i = 0; i < 200 && s.server.traffic().messages_out < 5; ++i) std::this_thread::sleep_for(5ms);
    const auto t = s.server.traffic();
    EXPECT_EQ(t.messages_out, 5u);
    // Each message's own bytes and a line feed between two.
    EXPECT_EQ(t.bytes_out, 18u + 18u + (17u + 5u + 3u) + 18u + 18u + 4u);
}

TEST(GatheredFramesTest, PingsAndCloseStillPassWhileFramesAreWritten) {
    Served s;
    BeastClient client(s.server.port());
    ASSERT_TRUE(s.await_connected());
    const int batches = 40, per_batch = 50;
    std::thread sender([&] {
        for (int b = 0; b < batches; ++b) {
            std::vector<std::string> texts;
            for (int i = 0; i < per_batch; ++i)
                texts.push_back(json{{"t", "chat"}, {"n", b * per_batch + i}, {"pad", std::string(200, 'z')}}.dump());
            s.server.send_batch(s.peer, std::move(texts));
            std::this_thread::sleep_for(1ms);
        }
    });
    for (int i = 0; i < 3; ++i) {
        client.ping();
        ASSERT_TRUE(client.read_frame());
    }
    while (client.lines.size() < static_cast<std::size_t>(batches * per_batch)) ASSERT_TRUE(client.read_frame());
    sender.join();
    // Each ping was answered by the time the messages after it were read.
    for (int i = 0; i < 50 && client.pongs < 3; ++i) {
        client.ping();
        s.server.send(s.peer, R"({"t":"chat","n":-1})");
        ASSERT_TRUE(client.read_frame());
    }
    EXPECT_GE(client.pongs, 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(batches * per_batch); ++i)
        ASSERT_EQ(client.lines[i].value("n", -2), static_cast<int>(i));
    client.close();
    std::vector<engine::net::NetEvent> events;
    for (int i = 0; i < 300; ++i) {
        bool gone = false;
        for (const auto& e : s.server.poll())
            if (e.kind == engine::net::NetEvent::Kind::disconnected) {
                gone = true;
                EXPECT_EQ(e.text, "Connection closed");
            }
        if (gone) break;
        ASSERT_LT(i, 299) << "the close was not seen";
        std::this_thread::sleep_for(10ms);
    }
}

// A hand-over larger than the queue's message limit (a view entered with
// thousands of objects) does not drop a client that reads: "Too slow" is
// for what the client has not taken by the next hand-over.
TEST(GatheredFramesTest, AHandOverOfManyMessagesDoesNotDropAClientThatReads) {
    engine::net::NetConfig cfg;
    cfg.max_queue_messages = 100;
    Served s(cfg);
    BeastClient client(s.server.port());
    ASSERT_TRUE(s.await_connected());
    const int rounds = 5, per_round = 1000;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::string> texts;
        for (int i = 0; i < per_round; ++i) texts.push_back(json{{"t", "chat"}, {"n", r * per_round + i}}.dump());
        s.server.send_batch(s.peer, std::move(texts));
        while (client.lines.size() < static_cast<std::size_t>((r + 1) * per_round)) ASSERT_TRUE(client.read_frame());
    }
    for (const auto& e : s.server.poll())
        EXPECT_NE(e.kind, engine::net::NetEvent::Kind::disconnected) << e.text;
    EXPECT_EQ(s.server.connection_count(), 1u);
    EXPECT_EQ(client.lines.back().value("n", -1), rounds * per_round - 1);
}

TEST(GatheredFramesTest, TheBotReadsEveryMessageOfAGatheredFrame) {
    Served s;
    bot::BotClient bot;
    ASSERT_TRUE(bot.connect("127.0.0.1", s.server.port()).ok());
    ASSERT_TRUE(s.await_connected());
    auto texts = numbered(120, 30);
    texts.push_back(R"({"t":"time","time":0.5})");
    s.server.send_batch(s.peer, texts);
    ASSERT_TRUE(bot.wait_for("time", 5s));
    const auto got = bot.received();
    ASSERT_EQ(got.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(got[i].json, texts[i]);
        EXPECT_EQ(got[i].type, i + 1 < texts.size() ? "chat" : "time");
    }
    EXPECT_LT(s.server.traffic().frames_out, texts.size());
}

}  // namespace
