#pragma once
// The answers to a client message that is refused: {"t":"error"} naming the
// refused message's kind ("" for a malformed one) and the reason. A client
// that sends too many malformed messages is disconnected.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/ws_server.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

struct Client;

class Replies {
public:
    Replies(Engine& engine, NetServer& server, int max_bad_messages);

    // The world did not change: the client is told why.
    void refuse(Client& c, std::string_view about, std::string_view reason);
    // A message that does not fit the protocol.
    void bad_message(Client& c, const std::string& reason);

private:
    std::shared_ptr<const SharedText> refusal(std::string_view about, std::string_view reason);

    Engine& engine_;
    NetServer& server_;
    int max_bad_messages_;
    // Refusals that are sent over and over (a client walking into a wall).
    struct Refusal {
        std::string about, reason;
        std::shared_ptr<const SharedText> message;
    };
    std::vector<Refusal> refusals_;
    std::size_t refusals_next_ = 0;
};

}  // namespace engine::net
