#pragma once
// A small client of the tolvane protocol (docs/protocol.md): connects, logs
// in, sends actions and collects what the server sends. Used by tests and by
// the tolvane-bot program to script a world. Messages are written and read
// by the protocol's codec (protocol/codec.h), the schema the server uses.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "protocol/messages.h"

namespace bot {

using tolvane::Error;
using tolvane::Result;

// One message from the server: its type and its JSON text.
struct Received {
    std::string type;
    std::string json;
    // The message itself, read from `json`; none when it does not fit the schema.
    std::optional<protocol::ToClient> message() const;
};

class BotClient {
public:
    BotClient();
    ~BotClient();
    BotClient(const BotClient&) = delete;
    BotClient& operator=(const BotClient&) = delete;

    // Opens ws://host:port/ (or wss:// with tls).
    Result<void> connect(const std::string& host, std::uint16_t port, bool tls = false);
    void close();
    bool connected() const;

    // Sends one JSON text message as it is.
    bool send_raw(const std::string& text);
    // Sends a message.
    bool send(const protocol::ToServer& message);
    // Sends "login" and waits for login_ok or login_failed; the server's
    // reason when it refuses.
    Result<void> login(const std::string& name, const std::string& password,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Actions (see docs/protocol.md for their meaning).
    bool chat(const std::string& text);
    bool move(double x, double y, double z, double pitch = 0, double yaw = 0, bool sneak = false);
    bool wield(int index);
    bool dig_start(int x, int y, int z);
    bool dig(int x, int y, int z);
    bool place(int ux, int uy, int uz, int ax, int ay, int az);
    bool punch_node(int x, int y, int z);
    bool use();   // uses the wielded item pointing at nothing (a bow shoots along the look)
    bool inv_move(const std::string& from_loc, const std::string& from_list, int from_index,
                  const std::string& to_loc, const std::string& to_list, int to_index, int count);
    bool fields(const std::string& form, const std::vector<std::pair<std::string, std::string>>& values);
    bool craft();
    bool respawn();

    // Waits until a message of that type arrives (or any message when type is
    // empty) and returns it; messages before it stay readable through received().
    std::optional<Received> wait_for(const std::string& type, std::chrono::milliseconds timeout,
                                     const std::function<bool(const Received&)>& match = {});
    // Everything received so far, in order.
    std::vector<Received> received() const;
    // Drops what was received so far.
    void clear_received();
    // The HUD elements the server has shown so far, by id, with every
    // "hud_change" applied (kept when received() is cleared).
    std::map<int, protocol::to_client::HudDef> hud_elements() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Sets the field of a HUD definition that a "hud_change" names; false (and
// the definition unchanged) for an unknown field or a value of another type.
bool apply_hud_change(protocol::to_client::HudDef& def, const protocol::to_client::HudChange& change);

}  // namespace bot
