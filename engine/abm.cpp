#include "engine/abm.h"

#include <cmath>
#include <exception>
#include <set>
#include <utility>

namespace engine {

using tolvane::AbmDef;

namespace {

// Content ids matching a list of names and "group:g" entries.
std::vector<char> content_table(const std::vector<std::string>& names, const ItemRegistry& ids) {
    std::vector<char> table(ids.id_count(), 0);
    std::set<std::string> plain;
    std::vector<std::string> groups;
    for (const auto& n : names) {
        if (n.rfind("group:", 0) == 0) groups.push_back(n.substr(6));
        else plain.insert(ids.resolve_alias(n));
    }
    for (std::size_t id = 0; id < table.size(); ++id) {
        const auto c = static_cast<content_t>(id);
        if (plain.count(ids.name_of(c))) {
            table[id] = 1;
            continue;
        }
        if (const tolvane::ItemDef* def = ids.node_def(c))
            for (const auto& g : groups)
                if (def->group(g) > 0) {
                    table[id] = 1;
                    break;
                }
    }
    return table;
}

}  // namespace

void AbmRunner::set_forceloaded(BlockPos bp, bool on) {
    if (on ? forceloaded_.insert(bp).second : forceloaded_.erase(bp) != 0) ++forceloaded_changes_;
}

bool AbmRunner::compiled_current() const {
    return abms_ && compiled_abm_count_ == abms_->size() && compiled_id_count_ == ids_.id_count();
}

void AbmRunner::compile() {
    const std::size_t n = abms_ ? abms_->size() : 0;
    compiled_.assign(n, Compiled{});
    triggers_.assign(ids_.id_count(), {});
    for (std::size_t i = 0; i < n; ++i) {
        const AbmDef& abm = (*abms_)[i];
        const std::vector<char> wants = content_table(abm.nodenames, ids_);
        for (std::size_t id = 0; id < wants.size(); ++id)
            if (wants[id]) triggers_[id].push_back(static_cast<std::uint16_t>(i));
        if (!abm.neighbors.empty()) compiled_[i].neighbor = content_table(abm.neighbors, ids_);
        compiled_[i].chance = abm.chance < 1 ? 1 : abm.chance;
    }
    timers_.resize(n, 0.0);
    due_.assign(n, 0);
    wanted_.assign(ids_.id_count(), 0);
    compiled_abm_count_ = n;
    compiled_id_count_ = ids_.id_count();
}

std::vector<BlockPos> AbmRunner::active_blocks(const std::vector<tolvane::Pos>& players) const {
    std::vector<BlockPos> out;
    std::unordered_set<BlockPos, BlockPosHash> seen;
    auto add = [&](BlockPos bp) {
        if (map_.get_block(bp) && seen.insert(bp).second) out.push_back(bp);
    };
    for (const auto& p : players) {
        const BlockPos c = block_containing(NodePos::from(p));
        for (int z = -range_; z <= range_; ++z)
            for (int y = -range_; y <= range_; ++y)
                for (int x = -range_; x <= range_; ++x) add({c.x + x, c.y + y, c.z + z});
    }
    for (const auto& bp : forceloaded_) add(bp);
    return out;
}

void AbmRunner::step_blocks(double dtime, const std::vector<BlockPos>& blocks, double game_time) {
    // The light the actions change is spread once, when the pass ends.
    Map::LightBatch light(map_);
    if (abms_ && !abms_->empty()) {
        if (!compiled_current()) compile();
        const std::size_t n = compiled_.size();

        // Blocks that just became active catch up on the passes they missed
        // while away: each node gets as many tries as the missed passes would
        // have given it (so about missed / chance actions), at most
        // kMaxCatchUpRuns of them, in one pass.
        // The same blocks as last step: none just became active.
        const bool same = same_blocks_as_last(blocks);
        for (const auto& bp : blocks) {
            if (same) break;
            if (was_active(bp)) continue;
            const MapBlock* block = map_.get_block(bp);
            if (!block || block->timestamp() == 0 || game_time <= block->timestamp()) continue;
            const double elapsed = game_time - block->timestamp();
            std::vector<double> missed(n, 1.0);
            bool any = false;
            for (std::size_t i = 0; i < n; ++i) {
                const AbmDef& abm = (*abms_)[i];
                const double m = abm.interval > 0 ? std::floor(elapsed / abm.interval) : 0;
                due_[i] = abm.catch_up && m >= 1;
                missed[i] = m;
                any = any || due_[i];
            }
            if (any) pass({bp}, missed);
        }

        bool any_due = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double interval = (*abms_)[i].interval;
            timers_[i] += dtime;
            due_[i] = 0;
            if (interval <= 0 || timers_[i] + 1e-9 >= interval) {
                due_[i] = 1;
                timers_[i] = interval <= 0 ? 0 : timers_[i] - interval;
                if (timers_[i] >= interval) timers_[i] = 0;   // a long lag does not cause a burst
                any_due = true;
            }
        }
        if (any_due) pass(blocks, std::vector<double>(n, 1.0));
    }

    // The same blocks as last step, the same loaded blocks and the same
    // second of game time: their marks and timestamps are as they should be.
    const std::uint32_t stamp_time = static_cast<std::uint32_t>(game_time > 0 ? game_time : 0);
    const bool same = same_blocks_as_last(blocks);
    if (same && stamp_time == stamped_time_ && map_.blocks_added() == stamped_added_ &&
        map_.blocks_dropped() == stamped_dropped_)
        return;
    stamped_time_ = stamp_time;
    stamped_added_ = map_.blocks_added();
    stamped_dropped_ = map_.blocks_dropped();
    if (same) {
        for (const auto& bp : blocks)
            if (MapBlock* block = map_.get_block(bp)) block->set_timestamp(stamp_time);
        return;
    }
    last_blocks_.assign(blocks.begin(), blocks.end());
    // The blocks of this step are marked with a new stamp; most were active
    // last step too, so their entries are only written. Entries of blocks
    // no longer active are swept out now and then.
    ++active_stamp_;
    if (active_stamp_ == 0) {   // wrapped: old stamps could be taken for this one
        active_.clear();
        active_stamp_ = 1;
    }
    if (active_.size() > 2 * blocks.size() + 1024)
        std::erase_if(active_, [&](const auto& e) { return e.second != active_stamp_ - 1; });
    for (const auto& bp : blocks) {
        active_[bp] = active_stamp_;
        if (MapBlock* block = map_.get_block(bp)) block->set_timestamp(stamp_time);
    }
}

std::size_t AbmRunner::run_all_once(const std::vector<BlockPos>& blocks) {
    if (!abms_) return 0;
    if (!compiled_current()) compile();
    std::fill(due_.begin(), due_.end(), 1);
    Map::LightBatch light(map_);
    return pass(blocks, std::vector<double>(compiled_.size(), 1.0));
}

std::uint64_t AbmRunner::next_random() {
    // xorshift64*: cheap and good enough for "1 in n".
    rng_ ^= rng_ >> 12;
    rng_ ^= rng_ << 25;
    rng_ ^= rng_ >> 27;
    return rng_ * 0x2545f4914f6cdd1dull;
}

bool AbmRunner::roll(int chance) {
    if (chance <= 1) return true;
    // The top 32 bits scaled to [0, chance) by a multiply, which costs far
    // less than a division.
    const std::uint64_t r = next_random() >> 32;
    return (r * static_cast<std::uint64_t>(chance)) >> 32 == 0;
}

int AbmRunner::catch_up_runs(double missed, int chance) {
    const double cap = static_cast<double>(kMaxCatchUpRuns);
    if (chance <= 1) return static_cast<int>(std::min(missed, cap));
    // The successes among `missed` tries of 1 in `chance`: the gaps between
    // successes are geometric, so the work is one draw per success (plus
    // one), whatever the number of missed passes.
    const double log_fail = std::log1p(-1.0 / chance);
    double trial = 0;
    int runs = 0;
    while (runs < kMaxCatchUpRuns) {
        const double u = (static_cast<double>(next_random() >> 11) + 1.0) * 0x1p-53;   // (0, 1]
        trial += std::floor(std::log(u) / log_fail) + 1;
        if (trial > missed) break;
        ++runs;
    }
    return runs;
}

content_t AbmRunner::content_at(NodePos p) const {
    const MapBlock* block = map_.get_block(block_containing(p));
    return block ? block->get(node_index(p)).content : CONTENT_IGNORE;
}

bool AbmRunner::has_neighbor(const Compiled& c, const MapBlock& block, int index) const {
    const NodePos local = index_to_local(index);
    const NodePos base = first_node(block.pos());
    const bool interior = local.x > 0 && local.x < kBlockSize - 1 && local.y > 0 && local.y < kBlockSize - 1 &&
                          local.z > 0 && local.z < kBlockSize - 1;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                content_t n;
                if (interior) {
                    n = block.get(index + (dz * kBlockSize + dy) * kBlockSize + dx).content;
                } else {
                    n = content_at({base.x + local.x + dx, base.y + local.y + dy, base.z + local.z + dz});
                }
                if (n < c.neighbor.size() && c.neighbor[n]) return true;
            }
    return false;
}

void AbmRunner::call_action(const AbmDef& abm, tolvane::Pos pos, const tolvane::Node& node, long long in_block,
                            long long around) {
    try {
        if (tolvane::CallTimer* timer = *timer_) {
            tolvane::TimedCall measured(timer, abm.site.get());
            abm.action(pos, node, static_cast<int>(in_block), static_cast<int>(around));
        } else {
            abm.action(pos, node, static_cast<int>(in_block), static_cast<int>(around));
        }
    } catch (const std::exception& e) {
        if (log_)
            log_(tolvane::LogLevel::error,
                 "Active block modifier failed at " + tolvane::pos_to_string(pos) + " on " + node.name + ": " + e.what());
    } catch (...) {
        if (log_)
            log_(tolvane::LogLevel::error,
                 "Active block modifier failed at " + tolvane::pos_to_string(pos) + " on " + node.name);
    }
}

std::size_t AbmRunner::pass(const std::vector<BlockPos>& blocks, const std::vector<double>& missed) {
    std::fill(wanted_.begin(), wanted_.end(), 0);
    for (std::size_t id = 0; id < triggers_.size(); ++id)
        for (auto i : triggers_[id])
            if (due_[i]) {
                wanted_[id] = 1;
                break;
            }

    std::size_t calls = 0;
    const std::size_t wanted_size = wanted_.size();
    for (const auto& bp : blocks) {
        MapBlock* block = map_.get_block(bp);
        if (!block) continue;
        // Read through a const view: the writable accessor marks the block
        // changed, which would have it saved and sent again after every pass.
        const MapBlock& view = *block;
        if (const auto only = view.uniform_content(); only && (*only >= wanted_size || !wanted_[*only])) continue;
        const MapNode* nodes = view.nodes().data();
        long long in_block = -1, around = -1;   // counted when the block's first action runs
        for (int index = 0; index < NODES_PER_BLOCK; ++index) {
            const content_t c = nodes[index].content;
            if (c >= wanted_size || !wanted_[c]) continue;
            for (auto i : triggers_[c]) {
                if (!due_[i]) continue;
                const Compiled& comp = compiled_[i];
                int runs = 1;
                if (missed[i] > 1) {
                    runs = catch_up_runs(missed[i], comp.chance);
                    if (runs == 0) continue;
                } else if (!roll(comp.chance)) {
                    continue;
                }
                if (!comp.neighbor.empty() && !has_neighbor(comp, *block, index)) continue;
                const AbmDef& abm = (*abms_)[i];
                if (!abm.action) continue;
                if (in_block < 0) {
                    in_block = count_in_block_ ? static_cast<long long>(count_in_block_(bp)) : 0;
                    around = count_around_block_ ? static_cast<long long>(count_around_block_(bp)) : 0;
                }
                const NodePos local = index_to_local(index);
                const NodePos base = first_node(bp);
                const tolvane::Pos pos{double(base.x + local.x), double(base.y + local.y), double(base.z + local.z)};
                bool changed = false;
                for (int run = 0; run < runs && !changed; ++run) {
                    const MapNode mn = nodes[index];
                    const tolvane::Node node{ids_.node_name(mn.content), mn.param1, mn.param2};
                    const std::uint32_t revision = block->revision();
                    ++calls;
                    ++actions_called_;
                    call_action(abm, pos, node, in_block, around);
                    // The action may have changed the map: look the block up
                    // again, and stop at this node once it is no longer what
                    // matched.
                    block = map_.get_block(bp);
                    if (!block) break;
                    nodes = std::as_const(*block).nodes().data();
                    changed = nodes[index].content != c;
                    // Catching up, a try that left the block as it was (a
                    // plant too crowded to spread, a leaf still held) ends the
                    // node's tries: the next would most likely do the same,
                    // and a meadow coming back after a day must not cost a
                    // dozen box reads per plant.
                    if (block->revision() == revision) break;
                }
                if (!block || changed) break;
            }
            if (!block) break;
        }
    }
    return calls;
}

}  // namespace engine
