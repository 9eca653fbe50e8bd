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

#include <cstdint>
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
};

class ObjectReplicator {
public:
    ObjectReplicator(Engine& engine, double view_range, double full_rate_range = 0);

    // Once a step, before any client is sent objects: finds what moved.
    void begin_step(std::uint32_t step);
    // Sends a playing client what changed in its view.
    void send(Client& c);
    // After every client was sent objects: frees the slots nobody sees.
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
    std::uint32_t track(engine::objects::ServerObject* o);
    std::shared_ptr<const SharedText> add_message(Tracked& t);
    void refresh_view(Client& c);

    // Steps between the moves a client at `distance_sq` (squared nodes) is sent.
    std::uint32_t period_at(double distance_sq) const;
    void set_held(Client& c, std::uint32_t slot, bool on);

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
    std::vector<std::uint32_t> slot_scratch_;
    std::vector<std::pair<std::uint32_t, bool>> near_scratch_;
    std::vector<std::uint64_t> near_bits_, in_range_bits_;   // by slot, for a view check
};

}  // namespace engine::net
