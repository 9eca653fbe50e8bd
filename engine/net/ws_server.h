#pragma once
// The network transport: WebSocket connections carrying JSON text messages,
// served on threads of their own (NetConfig::io_threads). The game thread
// drains events between server steps and queues replies; it never waits on
// the network.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/net/http_server.h"
#include "platform/result.h"

namespace engine::net {

// Network threads for this machine: a quarter of its processor cores
// (rounded up), from 1 to 8 (the game thread, the loader and the password hashing want theirs).
int default_network_threads();

// The name the network threads carry (at most 15 characters: the system's limit).
inline constexpr const char* kNetworkThreadName = "tolvane-net";

struct NetConfig {
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 30000;              // 0 picks a free port (tests)
    std::string tls_certificate;             // PEM file; with a key, only TLS is spoken
    std::string tls_private_key;
    std::size_t max_message_bytes = 64 * 1024;
    double messages_per_second = 60;
    double message_burst = 120;
    std::size_t max_queue_messages = 4096;
    std::size_t max_queue_bytes = 16u << 20;
    // The kernel's send buffer of each connection, bytes (0: the system's,
    // which on loopback grows past a megabyte). Tests make it small to have
    // a client that does not read fall behind at once.
    int socket_send_buffer = 0;
    // Requests from these addresses are a TLS proxy's: the address in their
    // X-Forwarded-For header is the peer's (and counts as TLS when the
    // proxy says X-Forwarded-Proto: https).
    std::vector<std::string> trusted_proxies;
    // Connections held at once, in all and from one address (a loopback
    // address is every local client's and has no cap of its own unless
    // cap_loopback says so). Over a cap a client is told why and closed.
    std::size_t max_connections = 256;
    std::size_t max_connections_per_address = 8;
    bool cap_loopback = false;
    // A client not logging in this long after connecting is closed.
    double login_timeout = 10;   // seconds
    // Pings and pongs a client may send, on average and at once.
    double control_frames_per_second = 5;
    double control_frame_burst = 20;
    // Network threads: connections are spread over them, each served by
    // one, so that its messages stay in order.
    int io_threads = 1;
};

// What the network thread made of a message before handing it over, so the
// game thread need not parse it; the kind is the game side's (its decoder).
// A message it decoded is handed over without its text (NetEvent::text
// empty); one it returns null for keeps it.
struct Decoded {
    virtual ~Decoded() = default;
};
using Decoder = std::function<std::shared_ptr<const Decoded>(std::string_view text)>;

// A message text that many clients are sent; the network thread asks for it,
// so one made from a snapshot of game state is made there, once.
class SharedText {
public:
    virtual ~SharedText() = default;
    virtual const std::string& text() const = 0;
};

// A message to send: a text of its own, a shared text, or slices of a text
// shared with other messages (a piece that many clients are sent is made
// once, and the network thread joins the slices).
struct Outgoing {
    Outgoing() = default;
    Outgoing(std::string t) : text(std::move(t)) {}
    Outgoing(std::shared_ptr<const SharedText> s) : shared(std::move(s)) {}
    std::string text;
    std::shared_ptr<const SharedText> shared;
    std::shared_ptr<const std::string> source;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slices;   // offset and length in source
};

struct NetEvent {
    enum class Kind { connected, message, disconnected };
    Kind kind = Kind::message;
    std::uint32_t peer = 0;
    std::string text;        // message text (unless decoded), or the reason for a disconnect
    std::string address;     // connected: the peer's address
    bool loopback = false;   // connected: the peer is on this machine
    bool tls = false;        // connected: the connection is encrypted
    std::shared_ptr<const Decoded> decoded;   // message: the decoder's result, or null
    // connected: the running count of the bytes queued for the peer (the
    // game's byte budget reads it, engine/net/byte_budget.h).
    std::shared_ptr<const std::atomic<std::uint64_t>> queued_bytes;
};

// What the transport carried since it started (metrics).
struct NetTraffic {
    std::uint64_t messages_in = 0, bytes_in = 0;
    std::uint64_t messages_out = 0, bytes_out = 0;
    std::uint64_t frames_out = 0;      // WebSocket messages written: each carries one or more
                                       // of the messages counted in messages_out
    std::uint64_t connections = 0;     // WebSocket sessions accepted
    std::uint64_t http_requests = 0;   // plain HTTP requests read
};

class NetServer {
public:
    explicit NetServer(NetConfig config);
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Binds and starts the network thread.
    tolvane::Result<void> start();
    // Closes every connection, each after what was queued for it and a
    // `disconnect` ("Server shutting down" unless it was given another);
    // waits up to `grace` for them to go, then cuts the rest off.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(2));
    std::uint16_t port() const;
    bool tls() const;

    // Game thread: everything that happened since the last call.
    std::vector<NetEvent> poll();
    // Game thread: queue a message; a peer whose queue overflows is dropped.
    void send(std::uint32_t peer, std::string text);
    // Game thread: queue several messages at once, in order (one hand-over
    // to the network thread instead of one per message).
    void send_batch(std::uint32_t peer, std::vector<std::string> texts);
    // Game thread: every client's messages of a step in one hand-over. The
    // events the game is done with go along to be freed on the network
    // thread, which made their decoded messages.
    void send_batches(std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>> batches,
                      std::vector<NetEvent> handled = {});
    // Before start(): what plain HTTP requests (not WebSocket upgrades) are
    // answered with; without one they get 404.
    void set_http_handler(HttpHandler handler);
    // Any thread: messages read from now on are decoded on the network thread.
    void set_decoder(Decoder decoder);
    // Game thread: send {"t":"disconnect","reason":...} and close.
    void disconnect(std::uint32_t peer, const std::string& reason);
    // Game thread: the peer logged in; its log-in deadline is lifted.
    void admit(std::uint32_t peer);
    std::size_t connection_count() const;
    // Game thread: processor time the network threads have used so far,
    // together, in seconds (0 when they are not running).
    double network_cpu_seconds() const;
    std::size_t network_threads() const;
    // Any thread: the counts so far.
    NetTraffic traffic() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine::net
