#include "engine/net/replies.h"

#include "engine/engine.h"
#include "engine/net/client.h"
#include "protocol/codec.h"

namespace engine::net {

Replies::Replies(Engine& engine, NetServer& server, int max_bad_messages)
    : engine_(engine), server_(server), max_bad_messages_(max_bad_messages) {}

std::shared_ptr<const SharedText> Replies::refusal(std::string_view about, std::string_view reason) {
    // A few refusals make up most (a move into a wall, a node the tool
    // cannot dig): each is written once, whoever is sent it.
    for (const Refusal& r : refusals_)
        if (r.about == about && r.reason == reason) return r.message;
    auto message = ready_text(protocol::encode(protocol::to_client::Error{std::string(reason), std::string(about)}));
    // Room for a few; a newcomer takes the place of the oldest.
    Refusal r{std::string(about), std::string(reason), message};
    if (refusals_.size() < 32) refusals_.push_back(std::move(r));
    else refusals_[refusals_next_++ % refusals_.size()] = std::move(r);
    return message;
}

void Replies::refuse(Client& c, std::string_view about, std::string_view reason) { c.send(refusal(about, reason)); }

void Replies::bad_message(Client& c, const std::string& reason) {
    if (++c.bad_messages >= max_bad_messages_) {
        engine_.log(tolvane::LogLevel::action,
                    "Disconnecting client at " + c.address + ": too many bad messages (" + reason + ")");
        c.flush();
        server_.disconnect(c.peer, "Too many bad messages");
        return;
    }
    refuse(c, "", reason);
}

}  // namespace engine::net
