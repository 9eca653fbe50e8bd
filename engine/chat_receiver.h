#pragma once
// Where a connected player's chat lines go besides the engine's history of
// them: the network's client of that player. Each line is one shared text
// for every player it reaches, so a receiver can tell a line it met just
// before by its address.

#include <memory>
#include <string>

namespace engine {

class ChatReceiver {
public:
    virtual void receive_chat(const std::shared_ptr<const std::string>& line) = 0;

protected:
    ~ChatReceiver() = default;
};

}  // namespace engine
