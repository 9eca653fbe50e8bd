#pragma once
// What each client is sent of the objects around its player: "object_add"
// when one comes into view, one "object_moves" a step with those in view
// that moved, "object_remove" when one leaves the view or is gone.
//
// Objects some client sees sit in slots that clients' views refer to, so
// the per-client work of a step is a walk over small numbers. Each object's
// motion is checked and written once per step, and every viewer's
// "object_moves" is made of slices of that text.
//
// Far objects are followed less often: within `full_rate_range` of the
// player every move is sent, beyond it every 2nd step, past twice that
// every 4th. A move held back is sent at the object's next turn, as where
// the object is then, so the last position always arrives. A client over
// its byte budget (engine/net/byte_budget.h) has every far move held until
// it is back within it.
//
// A step's work per client may run on several lanes at once
// (engine/net/step_workers.h): begin_step() and prepare() run on the game
// thread and do all that asks the engine (which objects are around) or
// changes the slots; send() then only reads them, writes the client's own
// records, and counts the viewers and held moves of each slot per lane,
// added up in end_step().

#include <array>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/id_table.h"
#include "engine/net/ws_server.h"
#include "platform/item_def.h"
#include "platform/object.h"
#include "platform/types.h"

namespace engine::objects {
class ServerObject;
}  // namespace engine::objects
namespace engine {
class Engine;
}  // namespace engine

namespace engine::net {

struct Client;

// The objects a client sees.
struct ClientView {
    std::vector<std::uint32_t> slots;   // of the objects it sees, ascending
    bool fresh = true;                  // look at the whole view this step
    // By slot: a move of a far object was held back and is still to be sent.
    std::vector<std::uint8_t> held;
    // The view is looked at again this step: the objects around the player
    // as prepare() found them (slot, object), for send() to merge.
    bool refreshing = false;
    std::vector<std::pair<std::uint32_t, const engine::objects::ServerObject*>> around;
};

class ObjectReplicator {
public:
    ObjectReplicator(Engine& engine, double view_range, double full_rate_range = 0);

    // Once a step, before any client is sent objects: finds what moved.
    // `lanes`: how many lanes send() may be called on this step.
    void begin_step(std::uint32_t step, unsigned lanes = 1);
    // Game thread, for a playing client before its send(): when its view is
    // looked at again this step, the objects around it (tracked in slots).
    void prepare(Client& c);
    // Sends a playing client what changed in its view; on lane `lane`, at
    // the same time as other clients' sends on other lanes.
    void send(Client& c, unsigned lane = 0);
    // After every client was sent objects: adds up the lanes' counts and
    // frees the slots nobody sees.
    void end_step();
    // A client goes: it no longer sees anything.
    void forget(Client& c);

private:
    struct Tracked {
        tolvane::ObjectRef ref;            // held: the slot outlives the object's removal
        engine::objects::ServerObject* object = nullptr;
        unsigned id = 0;
        tolvane::Pos pos;                  // as last sent
        double yaw = 0;
        int viewers = 0;
        bool gone = false;
        bool in_use = false;
        std::uint32_t add_step = 0;        // the step `add_message` was made in
        std::shared_ptr<const SharedText> add_message;
        tolvane::ObjectProperties shown_properties;   // as `properties_text` has them
        std::string properties_text;
        // The revisions of the properties and the attachment last sent; when
        // either changed this step, its message for every viewer.
        std::uint32_t properties_revision = 0, attach_revision = 0;
        std::shared_ptr<const SharedText> properties_message, attach_message;
    };
    std::shared_ptr<const SharedText> attach_message(const Tracked& t) const;
    // What one lane changes of the slots' counts during the sends, and its scratch.
    struct Lane {
        std::vector<int> viewers, held_by;   // by slot: added to the slots' counts in end_step()
        std::vector<std::pair<std::uint32_t, bool>> now;
        std::vector<std::uint32_t> next;
        std::vector<std::uint64_t> near_bits, in_range_bits;   // by slot, for a view check
    };
    std::uint32_t track(engine::objects::ServerObject* o);
    std::shared_ptr<const SharedText> add_message(std::uint32_t slot);
    void refresh_view(Client& c, Lane& lane);

    // Steps between the moves a client at `distance_sq` (squared nodes) is sent.
    std::uint32_t period_at(double distance_sq) const;
    // `lane` null: on the game thread outside the sends, counted at once.
    void set_held(Client& c, std::uint32_t slot, bool on, Lane* lane);
    void count(std::vector<int>& counts, std::uint32_t slot, int change) const;

    Engine& engine_;
    double view_range_;
    double full_rate_range_;
    std::uint32_t step_ = 0;
    bool changes_ = false;   // some object's properties or attachment changed this step
    std::vector<Tracked> tracked_;
    std::vector<std::uint32_t> free_slots_;
    IdTable<unsigned, std::uint32_t> slot_of_;   // object id -> slot
    // This step's moves, in the pieces of protocol/codec.h, and what each
    // slot did in a small array that every client's walk over its view reads.
    std::shared_ptr<std::string> moves_;
    struct MoveSpan {
        static constexpr std::uint32_t kGone = ~0u;
        // This step's move in `moves_`, with a leading comma; length 0: did not move.
        std::uint32_t offset = 0, length = 0;
    };
    std::vector<MoveSpan> spans_;   // by slot
    // By slot, apart from the slots' records, for the walk over every
    // client's view: each Tracked's `pos`, and the clients with a move of
    // it held back.
    std::vector<tolvane::Pos> sent_pos_;
    std::vector<int> held_by_;
    // By slot: where an object that did not move this step is, for the
    // clients whose held-back move of it is due.
    std::vector<MoveSpan> late_spans_;
    std::vector<engine::objects::ServerObject*> around_scratch_;
    std::vector<Lane> lanes_;
    // An object's "object_add" of a step is made by the first client to
    // start seeing it, whichever lane that is on: each slot's under one of
    // these (taken only when an object enters a view).
    std::array<std::mutex, 16> add_locks_;
};

}  // namespace engine::net
