// The network transport for fuzz builds: it accepts everything the game side
// hands it and delivers nothing. Fuzz targets feed client messages straight
// to the game side, and the WebSocket transport, slow to build with clang
// and covered by the test build, stays out of them.
#include <utility>

#include "engine/net/ws_server.h"

namespace engine::net {

struct NetServer::Impl {
    NetConfig config;
};

NetServer::NetServer(NetConfig config) : impl_(std::make_unique<Impl>(Impl{std::move(config)})) {}
NetServer::~NetServer() = default;
tolvane::Result<void> NetServer::start() { return {}; }
void NetServer::stop(std::chrono::milliseconds grace) { (void)grace; }
std::uint16_t NetServer::port() const { return impl_->config.port; }
bool NetServer::tls() const { return false; }
std::vector<NetEvent> NetServer::poll() { return {}; }
void NetServer::send(std::uint32_t peer, std::string text) {
    (void)peer;
    (void)text;
}
void NetServer::send_batch(std::uint32_t peer, std::vector<std::string> texts) {
    (void)peer;
    (void)texts;
}
void NetServer::send_batches(std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>> batches,
                             std::vector<NetEvent> handled) {
    (void)batches;
    (void)handled;
}
void NetServer::set_decoder(Decoder decoder) { (void)decoder; }
void NetServer::set_http_handler(HttpHandler handler) { (void)handler; }
void NetServer::disconnect(std::uint32_t peer, const std::string& reason) {
    (void)peer;
    (void)reason;
}
void NetServer::admit(std::uint32_t peer) { (void)peer; }
std::size_t NetServer::connection_count() const { return 0; }
std::size_t NetServer::network_threads() const { return 0; }
int default_network_threads() { return 1; }
NetTraffic NetServer::traffic() const { return {}; }
double NetServer::network_cpu_seconds() const { return 0; }

}  // namespace engine::net
