/*
 * Logs node changes under the current actor, answers queries about them and undoes one actor's
 * changes. record_change passes an action to the backend only while recording is on and an actor
 * is named. node_actions and revert turn a span of seconds into a start time and ask the backend,
 * which answers newest first.
 */
#include "engine/services/rollback.h"

#include <cmath>

namespace engine {

using tolvane::Node;
using tolvane::Pos;
using tolvane::RollbackAction;

std::vector<RollbackAction> MemoryRollbackBackend::near(Pos pos, int range, std::int64_t since, int limit) {
    std::vector<RollbackAction> out;
    const Pos c = pos.rounded();
    // Actions are appended as they happen, so walking backwards gives newest first and the limit
    // drops the oldest matches.
    for (auto it = actions_.rbegin(); it != actions_.rend() && static_cast<int>(out.size()) < limit; ++it) {
        if (it->time < since) continue;
        // The bounds are inclusive: range 1 reaches one node to either side, a cube of 27 nodes.
        if (std::fabs(it->pos.x - c.x) > range || std::fabs(it->pos.y - c.y) > range ||
            std::fabs(it->pos.z - c.z) > range)
            continue;
        out.push_back(*it);
    }
    return out;
}

std::vector<RollbackAction> MemoryRollbackBackend::by_actor(const std::string& actor, std::int64_t since) {
    std::vector<RollbackAction> out;
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it)
        if (it->actor == actor && it->time >= since) out.push_back(*it);
    return out;
}

void RollbackRecorder::record_change(Pos pos, const Node& oldnode, const Node& newnode, std::int64_t now) {
    // A change that leaves the node equal is dropped, so it takes up no room in the log.
    if (!enabled_ || actor_.empty() || oldnode == newnode) return;
    RollbackAction a;
    a.pos = pos.rounded();
    a.actor = actor_;
    a.oldnode = oldnode;
    a.newnode = newnode;
    a.time = now;
    backend_->record(std::move(a));
}

std::optional<std::vector<RollbackAction>> RollbackRecorder::node_actions(Pos pos, int range, double seconds,
                                                                          int limit, std::int64_t now) {
    if (!enabled_) return std::nullopt;
    if (limit <= 0) return std::vector<RollbackAction>{};
    // The cap keeps a huge number of seconds within what a 64-bit integer can hold.
    const std::int64_t since = now - static_cast<std::int64_t>(std::min(seconds, 1e15));
    return backend_->near(pos, range < 0 ? 0 : range, since, limit);
}

tolvane::RollbackRevert RollbackRecorder::revert(
    const std::string& actor, double seconds, std::int64_t now,
    const std::function<std::optional<Node>(Pos)>& get_node, const std::function<bool(Pos, const Node&)>& set_node) {
    tolvane::RollbackRevert result;
    if (!enabled_) {
        result.log.push_back("Rollback recording is disabled.");
        return result;
    }
    const std::int64_t since = now - static_cast<std::int64_t>(std::min(seconds, 1e15));
    // record_change ignores an empty actor. The scope brings the previous actor back on every way
    // out.
    auto scope = act_as("");   // reverting is not itself recorded
    result.ok = true;
    // Newest first lets a chain unwind: after stone to air and air to dirt, dirt becomes air, then
    // air becomes stone.
    for (const RollbackAction& a : backend_->by_actor(actor, since)) {
        const std::string where = tolvane::pos_to_string(a.pos);
        auto current = get_node(a.pos);
        if (!current) {
            result.ok = false;
            result.log.push_back("Not reverting " + where + ": the block is not loaded");
            continue;
        }
        // Only the names are compared, so a node of the same name is still reverted.
        if (current->name != a.newnode.name) {
            result.ok = false;
            result.log.push_back("Not reverting " + where + ": " + a.newnode.name + " was changed since to " +
                                 current->name);
            continue;
        }
        if (!set_node(a.pos, a.oldnode)) {
            result.ok = false;
            result.log.push_back("Failed to revert " + where + " to " + a.oldnode.name);
            continue;
        }
        result.log.push_back("Reverted " + where + ": " + a.newnode.name + " -> " + a.oldnode.name);
    }
    return result;
}

}  // namespace engine
