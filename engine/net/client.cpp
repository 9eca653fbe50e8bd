#include "engine/net/client.h"

#include "protocol/codec.h"

namespace engine::net {

const std::shared_ptr<const SharedText>& ChatEncoding::message(const std::shared_ptr<const std::string>& line) {
    if (line != line_ || !message_) {
        line_ = line;
        message_ = ready_text(protocol::encode(protocol::to_client::Chat{*line}));
    }
    return message_;
}

void ClientChat::receive_chat(const std::shared_ptr<const std::string>& line) { client_.send(encoding_.message(line)); }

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
