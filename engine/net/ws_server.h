#pragma once
// The network transport: WebSocket connections carrying JSON text messages,
// served on a thread of their own. The game thread drains events between
// server steps and queues replies; it never waits on the network.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::net {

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
};

struct NetEvent {
    enum class Kind { connected, message, disconnected };
    Kind kind = Kind::message;
    std::uint32_t peer = 0;
    std::string text;        // message text, or the reason for a disconnect
    std::string address;     // connected: the peer's address
    bool loopback = false;   // connected: the peer is on this machine
    bool tls = false;        // connected: the connection is encrypted
};

class NetServer {
public:
    explicit NetServer(NetConfig config);
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Binds and starts the network thread; false with the reason on failure.
    bool start(std::string* error);
    void stop();
    std::uint16_t port() const;
    bool tls() const;

    // Game thread: everything that happened since the last call.
    std::vector<NetEvent> poll();
    // Game thread: queue a message; a peer whose queue overflows is dropped.
    void send(std::uint32_t peer, std::string text);
    // Game thread: queue several messages at once, in order (one hand-over
    // to the network thread instead of one per message).
    void send_batch(std::uint32_t peer, std::vector<std::string> texts);
    // Game thread: send {"t":"disconnect","reason":...} and close.
    void disconnect(std::uint32_t peer, const std::string& reason);
    std::size_t connection_count() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::net
