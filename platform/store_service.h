#pragma once
// What the world keeps for the game besides the map: the packages' key-value
// strings, the statistics counters and the rollback log.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tolvane {

// One entry of the rollback log.
struct RollbackAction {
    Pos pos;
    std::string actor;       // "player:{name}" or another actor text
    Node oldnode, newnode;
    std::int64_t time = 0;   // seconds since the epoch
};

// The answer of a rollback revert: a success flag and one text line per action.
struct RollbackRevert {
    bool ok = false;
    std::vector<std::string> log;
};

class StoreService {
public:
    // The string store of key-value storage. put and remove answer success.
    virtual std::optional<std::string> storage_get(const std::string& key) const = 0;
    virtual bool storage_put(const std::string& key, const std::string& value) = 0;
    virtual bool storage_remove(const std::string& key) = 0;
    // A counter of the statistics store: "player|{stat}|{name}" or "total|{stat}".
    virtual double stat_get(const std::string& key) const = 0;
    // Counts `amount` of `stat` for `player` and for the whole server.
    virtual void stat_add(const std::string& player, const std::string& stat, double amount = 1) = 0;
    // Node actions at `pos` within `range` nodes and the last `seconds`, newest
    // first, at most `limit`; nothing when the log is off.
    virtual std::optional<std::vector<RollbackAction>> rollback_get_node_actions(Pos pos, int range, double seconds,
                                                                                 int limit) const = 0;
    // Reverts the node actions of `actor` ("player:{name}" or another actor
    // text) of the last `seconds`.
    virtual RollbackRevert rollback_revert_actions_by(const std::string& actor, double seconds) = 0;

protected:
    ~StoreService() = default;
};

}  // namespace tolvane
