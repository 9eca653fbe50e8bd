#pragma once
// The rollback log: who changed which node when. The engine records every
// node change made while an actor is current ("player:alice" while a
// player's dig or placement runs, "liquid" while liquids flow, ...), answers
// the rollback commands' queries and reverts an actor's changes.
//
//     auto scope = rollback.act_as("player:" + name);   // until scope ends
//     ... set_node / remove_node ...                    // recorded
//
// Changes made with no current actor (map generation, loading) are not
// recorded. Where the actions are kept is the backend's matter.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace engine {

class RollbackBackend {
public:
    virtual ~RollbackBackend() = default;
    virtual void record(tolvane::RollbackAction action) = 0;
    // Within `range` nodes (a cube) of `pos`, since `since`, newest first, at most `limit`.
    virtual std::vector<tolvane::RollbackAction> near(tolvane::Pos pos, int range, std::int64_t since, int limit) = 0;
    // Every action of `actor` since `since`, newest first.
    virtual std::vector<tolvane::RollbackAction> by_actor(const std::string& actor, std::int64_t since) = 0;
};

// Keeps the actions in memory (a world without a database, tests).
class MemoryRollbackBackend : public RollbackBackend {
public:
    void record(tolvane::RollbackAction action) override { actions_.push_back(std::move(action)); }
    std::vector<tolvane::RollbackAction> near(tolvane::Pos pos, int range, std::int64_t since, int limit) override;
    std::vector<tolvane::RollbackAction> by_actor(const std::string& actor, std::int64_t since) override;

private:
    std::vector<tolvane::RollbackAction> actions_;   // oldest first
};

class RollbackRecorder {
public:
    explicit RollbackRecorder(RollbackBackend& backend) : backend_(&backend) {}
    void set_backend(RollbackBackend& backend) { backend_ = &backend; }
    void set_enabled(bool enabled) { enabled_ = enabled; }   // "enable_rollback_recording"
    bool enabled() const { return enabled_; }

    // Makes `actor` current until the scope ends (scopes nest).
    class ActorScope {
    public:
        ActorScope(RollbackRecorder& r, std::string actor) : r_(&r), previous_(std::move(r.actor_)) {
            r.actor_ = std::move(actor);
        }
        ~ActorScope() {
            if (r_) r_->actor_ = std::move(previous_);
        }
        ActorScope(const ActorScope&) = delete;
        ActorScope& operator=(const ActorScope&) = delete;

    private:
        RollbackRecorder* r_;
        std::string previous_;
    };
    [[nodiscard]] ActorScope act_as(std::string actor) { return ActorScope(*this, std::move(actor)); }
    const std::string& current_actor() const { return actor_; }

    // Called by the map for every node change.
    void record_change(tolvane::Pos pos, const tolvane::Node& oldnode, const tolvane::Node& newnode,
                       std::int64_t now);

    // Nothing when recording is off.
    std::optional<std::vector<tolvane::RollbackAction>> node_actions(tolvane::Pos pos, int range, double seconds,
                                                                     int limit, std::int64_t now);
    // Sets every node `actor` changed in the last `seconds` back, newest change
    // first, where the node is still what the actor left; one line per action.
    // The reverts themselves are not recorded.
    tolvane::RollbackRevert revert(const std::string& actor, double seconds, std::int64_t now,
                                         const std::function<std::optional<tolvane::Node>(tolvane::Pos)>& get_node,
                                         const std::function<bool(tolvane::Pos, const tolvane::Node&)>& set_node);

private:
    RollbackBackend* backend_;
    bool enabled_ = false;
    std::string actor_;
};

}  // namespace engine
