#pragma once
// The engine's services for the content of the world: the active-block-
// modifier runner driven by the server step, sounds delivered to the players
// in range, detached inventories, and the node forms each player has open.
// One lives in each Engine (Engine::content()).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/abm.h"
#include "engine/active_block_set.h"
#include "platform/host.h"
#include "platform/item_stack.h"
#include "platform/types.h"

namespace engine {

class Engine;

// A sound message for one player: start a sound, stop, fade or move a looped one.
struct SoundEvent {
    enum class Kind { play, stop, fade, move };
    Kind kind = Kind::play;
    int handle = -1;
    std::string name;                  // play: the sound asset name
    double gain = 1.0;                 // play
    std::optional<tolvane::Pos> pos;   // play, move: where it sounds; absent: at the listener
    bool loop = false;                 // play
    double step = 0;                   // fade: gain per second (gain: where it ends)
};

struct DetachedInventory {
    std::string name;
    tolvane::Inventory inventory;
    tolvane::DetachedInventoryCallbacks callbacks;
    std::string player;   // the one player who reaches it; "" for everybody
    bool reached_by(const std::string& name) const { return player.empty() || player == name; }
    // The network's message of it at `encoded_revision`, encoded once and
    // shared by every client it goes to (engine/net/inventory_sync.cpp).
    mutable std::shared_ptr<const std::string> encoded;
    mutable std::uint64_t encoded_revision = ~0ull;
};

class ContentServices {
public:
    explicit ContentServices(Engine& engine);

    // --- active block modifiers ---
    AbmRunner& abm_runner() { return abm_; }
    // The runner's part of a server step: the active blocks around the
    // connected players and the force-loaded blocks.
    void step(double dtime);
    // The loaded blocks the runner walks this step: those within
    // "active_block_range" of a player (kept as players move), then the
    // force-loaded ones, each once.
    const std::vector<BlockPos>& active_blocks();

    // --- sounds ---
    int sound_play(const tolvane::SimpleSound& sound, const tolvane::SoundParams& params);
    void sound_stop(int handle);
    void sound_fade(int handle, double step, double gain);
    void sound_move(int handle, tolvane::Pos pos);
    bool sound_playing(int handle) const { return loops_.count(handle) != 0; }
    // Sound messages for `player` not yet taken, oldest first; taking empties them.
    std::vector<SoundEvent> take_sounds(const std::string& player);
    const std::vector<SoundEvent>& pending_sounds(const std::string& player) const;
    // Looped sounds still playing.
    std::size_t looped_sound_count() const { return loops_.size(); }
    // Called for every sound message as it is made: (player, event).
    void set_sound_sink(std::function<void(const std::string&, const SoundEvent&)> sink) {
        sound_sink_ = std::move(sink);
    }

    // --- detached inventories ---
    tolvane::Inventory* create_detached(const std::string& name, tolvane::DetachedInventoryCallbacks callbacks,
                                        const std::string& player);
    const std::map<std::string, std::unique_ptr<DetachedInventory>>& detached_all() const { return detached_; }
    DetachedInventory* detached(const std::string& name);

    // --- node forms a player opened (a submission is accepted for these) ---
    void node_form_opened(const std::string& player, tolvane::Pos pos, const std::string& form);
    // The form last shown to `player` for the node, if any.
    const std::string* open_node_form(const std::string& player, tolvane::Pos pos) const;

    // Forgets what belongs to players who left.
    void forget_player(const std::string& player);

private:
    void deliver(const std::string& player, const SoundEvent& e);

    Engine& engine_;
    AbmRunner abm_;
    bool abm_ready_ = false;
    ActiveBlockSet active_set_;
    std::vector<BlockPos> centres_, loaded_active_;   // reused every step
    // What loaded_active_ was made from: the changes of the active set and of
    // the force-loaded one, the blocks that came into and left the map.
    struct ActiveInputs {
        std::uint64_t set_changes, forced_changes, blocks_added, blocks_dropped;
        bool operator==(const ActiveInputs&) const = default;
    };
    std::optional<ActiveInputs> loaded_for_;

    // A looped sound as it plays: players who come within hearing distance
    // start hearing it, players who go out of it stop.
    struct Loop {
        std::string name;
        double gain = 1;
        std::optional<tolvane::Pos> pos;
        std::weak_ptr<tolvane::Object> object;   // followed while it exists
        double max_hear_distance = 32;
        std::string to_player;
        bool fading = false;
        double fade_step = 0, fade_to = 0;
        std::set<std::string> listeners;
    };
    void update_loops(double dtime);
    SoundEvent play_event(int handle, const Loop& loop) const;
    std::optional<tolvane::Pos> where(const Loop& loop) const;
    void end_loop(std::map<int, Loop>::iterator it);
    int next_handle_ = 1;
    std::map<int, Loop> loops_;
    std::map<std::string, std::vector<SoundEvent>> pending_;
    std::function<void(const std::string&, const SoundEvent&)> sound_sink_;

    std::map<std::string, std::unique_ptr<DetachedInventory>> detached_;
    std::map<std::string, std::map<std::uint64_t, std::string>> node_forms_;   // player -> node -> form
};

}  // namespace engine
