#pragma once
// The active-block-modifier runner. Once per server step it advances each
// modifier's timer; for every modifier that is due it walks the nodes of the
// active blocks (the loaded blocks within "active_block_range" blocks of a
// player, and the force-loaded blocks) and calls the action for matching
// nodes with a chance of 1 in `chance`.
//
// Catching up: a block that comes back into the active set after an absence
// (its timestamp says when it was last active) gets, for every modifier whose
// `catch_up` is set, one extra pass in which each matching node receives the
// tries of all the passes it missed: with m missed passes and a chance of
// 1 in c, the action runs about m / c times on the node (the number drawn as
// the successes of m tries), at most kMaxCatchUpRuns times, and no further
// once the action has changed the node, or has left its block unchanged. `catch_up` is true unless the
// modifier says otherwise (AbmDef's default): plants grow and leaves decay
// while nobody watches, as they would have had someone stood by.
//
// The walk reads the blocks' content ids directly: a table by content id says
// whether any due modifier wants the node, so a pass costs little more than a
// raw scan of the node arrays. The light the actions change is gathered and
// spread once at the end of the step's passes (Map::LightBatch); the light
// an action reads through the engine is current all the same. Its place in
// the server step and its benchmark
// are in docs/content-default.md ("What the engine does for the base world").

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/item_registry.h"
#include "engine/map/map.h"
#include "platform/item_def.h"
#include "platform/profiling.h"
#include "platform/types.h"

namespace engine {

class AbmRunner {
public:
    using CountFn = std::function<std::size_t(BlockPos)>;
    using LogFn = std::function<void(tolvane::LogLevel, const std::string&)>;

    AbmRunner(Map& map, ItemRegistry& ids) : map_(map), ids_(ids) {}

    // The modifiers to run (the core's registered_abms); read again whenever
    // their number changes.
    void set_modifiers(const std::vector<tolvane::AbmDef>* abms) {
        abms_ = abms;
        compiled_abm_count_ = static_cast<std::size_t>(-1);
    }
    // Active objects in a block, and in it and the 26 blocks around it.
    void set_object_counters(CountFn in_block, CountFn around_block) {
        count_in_block_ = std::move(in_block);
        count_around_block_ = std::move(around_block);
    }
    void set_log(LogFn log) { log_ = std::move(log); }
    // The profiler's slot: each action is timed while it holds a timer.
    void set_call_timer(tolvane::CallTimer* const* slot) { timer_ = slot ? slot : &tolvane::no_call_timer; }
    void set_active_block_range(int blocks) { range_ = blocks < 0 ? 0 : blocks; }
    int active_block_range() const { return range_; }
    void set_seed(std::uint64_t seed) { rng_ = seed ? seed : 0x2545f4914f6cdd1dull; }

    // Force-loaded blocks stay active with no player near.
    void set_forceloaded(BlockPos bp, bool on);
    bool is_forceloaded(BlockPos bp) const { return forceloaded_.count(bp) != 0; }
    std::size_t forceloaded_count() const { return forceloaded_.size(); }
    const std::unordered_set<BlockPos, BlockPosHash>& forceloaded() const { return forceloaded_; }
    // Counts the changes of the force-loaded set.
    std::uint64_t forceloaded_changes() const { return forceloaded_changes_; }

    // The loaded blocks that are active for players standing at `players`.
    std::vector<BlockPos> active_blocks(const std::vector<tolvane::Pos>& players) const;

    // One server step: `dtime` seconds passed; `game_time` is the world's
    // clock in seconds (kept in block timestamps for catching up).
    void step(double dtime, const std::vector<tolvane::Pos>& players, double game_time) {
        step_blocks(dtime, active_blocks(players), game_time);
    }
    // The same with the active blocks given: loaded, each once (the engine
    // keeps them as players move: engine/active_block_set.h).
    void step_blocks(double dtime, const std::vector<BlockPos>& blocks, double game_time);

    // One pass of every modifier over `blocks`, as if all were due; returns
    // the number of actions called. For tests and benchmarks.
    std::size_t run_all_once(const std::vector<BlockPos>& blocks);

    std::uint64_t actions_called() const { return actions_called_; }

    // The most actions one node receives from one modifier when its block
    // catches up, however long it was away.
    static constexpr int kMaxCatchUpRuns = 16;

private:
    struct Compiled {
        std::vector<char> neighbor;   // by content id; empty: no neighbour condition
        int chance = 1;
    };

    void compile();
    bool compiled_current() const;
    // Walks the blocks for the modifiers flagged in due_; `missed` > 1 for a
    // modifier gives each node the tries of that many passes (catching up).
    std::size_t pass(const std::vector<BlockPos>& blocks, const std::vector<double>& missed);
    void call_action(const tolvane::AbmDef& abm, tolvane::Pos pos, const tolvane::Node& node, long long in_block,
                     long long around);
    bool has_neighbor(const Compiled& c, const MapBlock& block, int index) const;
    content_t content_at(NodePos p) const;
    std::uint64_t next_random();
    bool roll(int chance);
    // How many of `missed` tries of 1 in `chance` succeed, at most kMaxCatchUpRuns.
    int catch_up_runs(double missed, int chance);

    Map& map_;
    ItemRegistry& ids_;
    const std::vector<tolvane::AbmDef>* abms_ = nullptr;
    CountFn count_in_block_, count_around_block_;
    LogFn log_;
    tolvane::CallTimer* const* timer_ = &tolvane::no_call_timer;
    int range_ = 3;
    std::uint64_t rng_ = 0x2545f4914f6cdd1dull;

    std::vector<Compiled> compiled_;
    std::vector<std::vector<std::uint16_t>> triggers_;   // by content id: modifiers that want it
    std::vector<char> wanted_;                           // by content id: a due modifier wants it
    std::vector<char> due_;                              // by modifier
    std::vector<double> timers_;                         // by modifier
    std::size_t compiled_abm_count_ = static_cast<std::size_t>(-1);
    std::size_t compiled_id_count_ = 0;

    std::unordered_set<BlockPos, BlockPosHash> forceloaded_;
    std::uint64_t forceloaded_changes_ = 0;
    // Blocks active at some step, with the stamp of the last such step: those
    // stamped active_stamp_ were active last step.
    std::unordered_map<BlockPos, std::uint32_t, BlockPosHash> active_;
    std::uint32_t active_stamp_ = 0;
    // Last step's blocks, in its order, and what their timestamps were set from.
    std::vector<BlockPos> last_blocks_;
    std::uint32_t stamped_time_ = 0;
    std::uint64_t stamped_added_ = ~0ull, stamped_dropped_ = ~0ull;
    bool same_blocks_as_last(const std::vector<BlockPos>& blocks) const {
        return active_stamp_ != 0 && blocks == last_blocks_;
    }
    bool was_active(BlockPos bp) const {
        auto it = active_.find(bp);
        return it != active_.end() && it->second == active_stamp_ && active_stamp_ != 0;
    }
    std::uint64_t actions_called_ = 0;
};

}  // namespace engine
