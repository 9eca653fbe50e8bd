#pragma once
// Sounds played to the players in range. A looped sound keeps its handle
// until it is stopped or faded out, and is heard by whoever comes within its
// hearing distance while it plays.

#include <optional>
#include <string>

#include "platform/item_def.h"
#include "platform/types.h"

namespace tolvane {

// Where and how a sound plays.
struct SoundParams {
    std::optional<Pos> pos;           // heard around this point; absent: wherever the listener is
    ObjectRef object;                 // or around this object (wins over pos)
    std::string to_player;            // only this player hears it; empty: everyone in range
    double gain = 1.0;                // loudness factor, 1.0 normal
    double max_hear_distance = 32;    // nodes; players farther away do not hear it
    bool loop = false;                // repeats until sound_stop(handle)
};

class SoundService {
public:
    // Plays a sound for the players in range; a handle for sound_stop, or -1
    // when nobody hears it and it does not loop.
    virtual int sound_play(const SimpleSound& sound, const SoundParams& params) = 0;
    virtual void sound_stop(int handle) = 0;                          // stops a (looped) sound
    // Changes the gain by `step` per second (a size, the sign follows) until it
    // is `gain`; a sound that reaches 0 ends. Nothing for an unknown handle.
    virtual void sound_fade(int handle, double step, double gain) = 0;
    // A looped sound heard from `pos` from now on; nothing for an unknown handle.
    virtual void sound_move(int handle, Pos pos) = 0;
    // Whether a looped sound still plays under this handle.
    virtual bool sound_playing(int handle) const = 0;

protected:
    ~SoundService() = default;
};

}  // namespace tolvane
