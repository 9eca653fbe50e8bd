// The byte stream under every WebSocket connection (protocol/byte_stream.h),
// plain and over TLS: a whole session through the real server and bot
// (handshakes, a frame gathered from more pieces than one system call
// takes, the closing handshake), and what the stream promises the handler
// of each read and write (its executor, its allocator).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <utility>  // before boost: its coroutine header needs std::exchange

#include <boost/asio.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "bot/lib/bot_client.h"
#include "engine/net/ws_server.h"
#include "protocol/byte_stream.h"
#include "tests/support/files.h"

namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// A self-signed certificate and its key, written as PEM files (the bot
// does not verify the server's certificate).
bool write_self_signed(const std::filesystem::path& cert, const std::filesystem::path& key) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    bool ok = pkey && x;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                                   -1, -1, 0);
        X509_set_issuer_name(x, name);
        ok = X509_sign(x, pkey, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* c = std::fopen(cert.c_str(), "w");
        FILE* k = std::fopen(key.c_str(), "w");
        ok = c && k && PEM_write_X509(c, x) == 1 &&
             PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    X509_free(x);
    EVP_PKEY_free(pkey);
    return ok;
}

class TransportTest : public ::testing::TestWithParam<bool> {
protected:
    bool tls() const { return GetParam(); }

    engine::net::NetConfig config() {
        engine::net::NetConfig cfg;
        cfg.port = 0;
        if (tls()) {
            cfg.tls_certificate = (dir_.path() / "cert.pem").string();
            cfg.tls_private_key = (dir_.path() / "key.pem").string();
            EXPECT_TRUE(write_self_signed(cfg.tls_certificate, cfg.tls_private_key));
        }
        return cfg;
    }

    static std::optional<engine::net::NetEvent> wait_event(engine::net::NetServer& server,
                                                           engine::net::NetEvent::Kind kind) {
        for (int i = 0; i < 1000; ++i) {
            for (auto& e : server.poll())
                if (e.kind == kind) return e;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    test::TempDir dir_{"tolvane-transport"};
};

TEST_P(TransportTest, ASessionRunsFromHandshakeToClose) {
    engine::net::NetServer server(config());
    ASSERT_TRUE(server.start().ok());
    EXPECT_EQ(server.tls(), tls());
    bot::BotClient bot;
    ASSERT_TRUE(bot.connect("127.0.0.1", server.port(), tls()).ok());
    auto connected = wait_event(server, engine::net::NetEvent::Kind::connected);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->tls, tls());

    ASSERT_TRUE(bot.send_raw(R"({"t":"chat","text":"hello"})"));
    auto message = wait_event(server, engine::net::NetEvent::Kind::message);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text, R"({"t":"chat","text":"hello"})");

    // Large messages are written from where they are and small ones copied
    // together between them: one frame of far more pieces than a single
    // write of the stream below takes, which must arrive whole and in order.
    const int large = 50;
    std::vector<std::string> batch;
    for (int i = 0; i < large; ++i) {
        batch.push_back(R"({"t":"chat","n":)" + std::to_string(i) + R"(,"pad":")" + std::string(9000, 'a' + i % 26) +
                        R"("})");
        batch.push_back(R"({"t":"time","time":)" + std::to_string(i) + "}");
    }
    server.send_batch(connected->peer, batch);
    for (int i = 0; i < large; ++i) {
        SCOPED_TRACE(i);
        auto chat = bot.wait_for("chat", 5s);
        ASSERT_TRUE(chat);
        EXPECT_EQ(chat->json, batch[2 * i]);
        auto time = bot.wait_for("time", 5s);
        ASSERT_TRUE(time);
        EXPECT_EQ(time->json, batch[2 * i + 1]);
    }

    // The closing handshake: the reason arrives, then the connection ends
    // on both sides.
    server.disconnect(connected->peer, "Bye");
    auto bye = bot.wait_for("disconnect", 5s);
    ASSERT_TRUE(bye);
    EXPECT_NE(bye->json.find("Bye"), std::string::npos) << bye->json;
    auto gone = wait_event(server, engine::net::NetEvent::Kind::disconnected);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->text, "Bye");
    for (int i = 0; i < 500 && bot.connected(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(bot.connected());
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, TransportTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// Memory handed out and given back, counted.
struct AllocationCount {
    int live = 0;
    int total = 0;
};

template <class T>
struct CountingAllocator {
    using value_type = T;
    explicit CountingAllocator(AllocationCount* c) : count(c) {}
    template <class U>
    CountingAllocator(const CountingAllocator<U>& o) : count(o.count) {}
    T* allocate(std::size_t n) {
        ++count->live;
        ++count->total;
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        --count->live;
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const CountingAllocator<U>& o) const { return count == o.count; }
    AllocationCount* count;
};

// A read's handler with an executor (a strand) and an allocator of its own:
// it notes where it ran and how much of its memory was still held then.
struct ReadHandler {
    using executor_type = asio::strand<asio::io_context::executor_type>;
    using allocator_type = CountingAllocator<void>;
    executor_type strand;
    AllocationCount* count;
    bool* on_strand;
    int* live_at_call;
    std::size_t* bytes;
    executor_type get_executor() const noexcept { return strand; }
    allocator_type get_allocator() const noexcept { return allocator_type(count); }
    void operator()(boost::system::error_code ec, std::size_t n) {
        *on_strand = strand.running_in_this_thread();
        *live_at_call = count->live;
        *bytes = ec ? 0 : n;
    }
};

// The handler the byte stream hands to the TCP or TLS stream below, here
// given straight to a socket's read.
TEST(AnyHandlerTest, CompletesOnTheHeldHandlersExecutorWithMemoryFromItsAllocator) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket server = acceptor.accept();

    AllocationCount count;
    bool on_strand = false;
    int live_at_call = -1;
    std::size_t bytes = 0;
    char buffer[16] = {};
    server.async_read_some(asio::buffer(buffer),
                           protocol::ByteStream::IoDone(
                               ReadHandler{asio::make_strand(io), &count, &on_strand, &live_at_call, &bytes},
                               server.get_executor()));
    EXPECT_GE(count.total, 1) << "the held handler lives in memory from its allocator";
    asio::write(client, asio::buffer("ping", 4));
    io.run_for(5s);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_TRUE(on_strand) << "completed through the handler's own executor";
    EXPECT_EQ(live_at_call, 0) << "the memory goes back before the handler is called";
    EXPECT_EQ(count.live, 0);
}

}  // namespace
