#pragma once
// Chat lines and forms shown to players.

#include <string>

namespace tolvane {

class ChatService {
public:
    virtual void chat_send_player(const std::string& name, const std::string& message) = 0;  // one player
    virtual void chat_send_all(const std::string& message) = 0;                              // every player
    // Shows a form under a form name (docs/forms.md).
    virtual void show_formspec(const std::string& player, const std::string& formname, const std::string& form) = 0;
    // A chat text shown in colour `rgb` ("61ad6d"): the client's colour escape around it.
    virtual std::string colorize(const std::string& rgb, const std::string& text) const = 0;

protected:
    ~ChatService() = default;
};

}  // namespace tolvane
