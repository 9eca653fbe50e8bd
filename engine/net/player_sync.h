#pragma once
// What a client is sent of its own player and the world's state around it:
// on login the item definitions, the time and the player's state; then the
// inventory, hit points, breath and HUD whenever they change, and the sounds
// it hears.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/ws_server.h"
#include "platform/item_stack.h"
#include "platform/types.h"

namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

struct Client;

class PlayerSync {
public:
    explicit PlayerSync(Engine& engine);

    // Everything a client that just logged in needs before live updates.
    void send_initial_state(Client& c);
    // The inventory, hit points, breath and HUD of the player, when changed.
    void send_state(Client& c);
    // The sounds the player hears this step.
    void send_sounds(Client& c, std::uint32_t step);

    // The step's updates, for sends on several lanes at once: begin_step()
    // and prepare() run on the game thread and do what asks the engine
    // (the detached inventories' texts, the inventories a client's form
    // shows, its sounds); send() on lane `lane` then sends the state and
    // the sounds prepared.
    void begin_step(unsigned lanes = 1);
    void prepare(Client& c, std::uint32_t step);
    void send(Client& c, unsigned lane = 0);
    // After every client was updated.
    void end_step();
    // A form was shown to the client: from now on it is sent the node and
    // detached inventories the form shows, and their changes, until the
    // form is closed or another is shown.
    void form_shown(Client& c, const std::string& formname, const std::string& form);
    void form_closed(Client& c);
    // {"t":"time"} now.
    std::shared_ptr<const SharedText> time_message() const;

private:
    std::string build_itemdefs_message() const;
    // What the form shows: each of the client's shown inventories, or null.
    void find_shown(Client& c, std::vector<tolvane::Inventory*>& out) const;
    void send_state(Client& c, const std::vector<tolvane::Inventory*>& shown, std::vector<std::string>& hud_scratch);
    // The messages of the sounds the player hears this step, taken from the engine.
    void take_sounds(Client& c, std::uint32_t step, std::vector<std::shared_ptr<const SharedText>>& out);

    Engine& engine_;
    std::string itemdefs_message_;
    std::vector<std::vector<std::string>> hud_scratch_;   // by lane
    std::vector<tolvane::Inventory*> shown_scratch_;
    // This step's sounds by handle: a sound heard by many is encoded once.
    struct SentSound {
        std::uint32_t step = 0;
        std::string name;
        double gain = 0;
        bool loop = false;
        std::optional<tolvane::Pos> pos;
        bool stop = false;
        int kind = 0;        // SoundEvent::Kind
        double step_gain = 0;   // fade: gain per second
        std::shared_ptr<const SharedText> message;
    };
    std::unordered_map<int, SentSound> sounds_;
};

}  // namespace engine::net
