#include "engine/net/client.h"

namespace engine::net {

void Client::send(Outgoing m) {
    if (logged_in) outbox.push_back(std::move(m));
    else transport->send(peer, m.shared ? m.shared->text() : std::move(m.text));
}

void Client::flush() {
    if (outbox.empty()) return;
    std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>> one;
    one.emplace_back(peer, std::move(outbox));
    transport->send_batches(std::move(one));
    outbox.clear();
}

}  // namespace engine::net
