/*
 * Encodes chat lines once for many clients and places them among each client's other outgoing
 * messages. A logged-in client first notes only positions and indices; settling later puts the
 * messages into its outbox, ahead of the flush. Before login, everything goes straight to the
 * transport.
 */
#include "engine/net/client.h"

#include <algorithm>

#include "protocol/codec.h"

namespace engine::net {

std::uint32_t ChatEncoding::index_of(const std::shared_ptr<const std::string>& line) {
    // Compares pointers, not text, and only with the latest line; holding that line keeps its
    // address from being reused.
    if (line != line_ || messages_.empty()) {
        line_ = line;
        messages_.push_back(ready_text(protocol::encode(protocol::to_client::Chat{*line})));
    }
    return static_cast<std::uint32_t>(messages_.size() - 1);
}

// Indices start again at 0, so runs still unsettled would point at wrong messages.
void ChatEncoding::clear() {
    messages_.clear();
    line_.reset();
}

void ClientChat::receive_chat(const std::shared_ptr<const std::string>& line) {
    const std::uint32_t index = encoding_.index_of(line);
    if (!client_.logged_in) {
        client_.send(encoding_.message(index));
        return;
    }
    const auto at = static_cast<std::uint32_t>(client_.outbox.size());
    // A run grows only while nothing else was queued between and the indices follow on.
    if (!runs_.empty() && runs_.back().at == at && runs_.back().first + runs_.back().count == index) {
        ++runs_.back().count;
    } else {
        runs_.push_back({at, index, 1});
    }
}

void ClientChat::settle() {
    if (runs_.empty()) return;
    // In place, from the back: the outbox keeps the room reserved for it.
    std::vector<Outgoing>& outbox = client_.outbox;
    std::size_t lines = 0;
    for (const Run& r : runs_) lines += r.count;
    std::size_t read = outbox.size();
    outbox.resize(read + lines);
    std::size_t write = outbox.size();
    for (auto r = runs_.rbegin(); r != runs_.rend(); ++r) {
        // With 3 queued and a run of 2 at 1, entries 2 and 1 move to 4 and 3, and the lines fill 2
        // and 1.
        const std::size_t at = std::min<std::size_t>(r->at, read);
        while (read > at) outbox[--write] = std::move(outbox[--read]);
        for (std::uint32_t i = r->count; i-- > 0;) outbox[--write] = Outgoing(encoding_.message(r->first + i));
    }
    runs_.clear();
}

void Client::send(Outgoing m) {
    if (logged_in) outbox.push_back(std::move(m));
    else transport->send(peer, m.shared ? m.shared->text() : std::move(m.text));
}

void Client::flush() {
    settle_chat();
    if (outbox.empty()) return;
    std::vector<std::pair<std::uint32_t, std::vector<Outgoing>>> one;
    one.emplace_back(peer, std::move(outbox));
    transport->send_batches(std::move(one));
    outbox.clear();
}

}  // namespace engine::net
