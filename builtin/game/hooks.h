#pragma once
// Hook lists and the six ways of combining their results.

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/value.h"

namespace tolvane {

// How run_callbacks combines the hooks' results.
enum class RunMode : int {
    first = 0,        // all run; the first result
    last = 1,         // all run; the last result
    and_ = 2,         // all run; true only when every result is true
    and_sc = 3,       // stop at the first result that is not true
    or_ = 4,          // all run; the first true result
    or_sc = 5,        // stop at the first true result
};

// Measures the hooks of a list (see HookList::set_timer).
struct HookTimer {
    std::function<std::uint64_t()> now_us;
    std::function<void(std::size_t index, std::uint64_t micros)> record;
};

// An ordered list of operations for one kind of event. Elements keep their
// address while hooks are added (a deque), so a hook may register another
// hook while the list is walked; the walk only sees the hooks it started with.
template <class... Args>
class HookList {
public:
    using Fn = std::function<Value(Args...)>;

    // Appends: hooks run in registration order.
    template <class F>
    void add(F&& f) { hooks_.push_back(wrap(std::forward<F>(f))); }
    // Prepends: the most recently registered hook runs first.
    template <class F>
    void prepend(F&& f) {
        hooks_.push_front(wrap(std::forward<F>(f)));
        ++generation_;
    }

    std::size_t size() const { return hooks_.size(); }
    bool empty() const { return hooks_.empty(); }
    const Fn& operator[](std::size_t i) const { return hooks_[i]; }

    // Walks the list and combines the results by `mode` (an int from 0 to 5;
    // any other value runs every hook and gives nothing).
    Value run(int mode, Args... args) const {
        const std::size_t n = hooks_.size();
        if (n == 0) {
            if (mode == 2 || mode == 3) return true;
            if (mode == 4 || mode == 5) return false;
            return {};
        }
        // A prepend during the walk shifts positions; walk a copy in that case.
        if (generation_ != 0) {
            std::vector<Fn> copy(hooks_.begin(), hooks_.end());
            return combine(mode, n, [&](std::size_t i) { return timed(i, copy[i], args...); });
        }
        return combine(mode, n, [&](std::size_t i) { return timed(i, hooks_[i], args...); });
    }
    Value run(RunMode mode, Args... args) const { return run(static_cast<int>(mode), args...); }

    void clear() { hooks_.clear(); }

    // While set, told how long each hook took (the profiler sets one). The
    // list does not own it; setting or clearing it during a walk is safe.
    void set_timer(const HookTimer* timer) { timer_ = timer; }

private:
    Value timed(std::size_t i, const Fn& fn, Args... args) const {
        const HookTimer* t = timer_;
        if (!t) return fn(args...);
        const std::uint64_t start = t->now_us();
        Value r = fn(args...);
        t->record(i, t->now_us() - start);
        return r;
    }

    template <class F>
    static Fn wrap(F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Args...>>) {
            return [g = std::forward<F>(f)](Args... a) mutable -> Value {
                g(a...);
                return {};
            };
        } else {
            return Fn(std::forward<F>(f));
        }
    }

    template <class Call>
    static Value combine(int mode, std::size_t n, Call&& call) {
        Value ret;
        switch (mode) {
        case 0:
            for (std::size_t i = 0; i < n; ++i) {
                Value r = call(i);
                if (i == 0) ret = std::move(r);
            }
            return ret;
        case 1:
            for (std::size_t i = 0; i < n; ++i) ret = call(i);
            return ret;
        case 2:
            for (std::size_t i = 0; i < n; ++i) {
                Value r = call(i);
                if (i == 0 || !r.truthy()) ret = std::move(r);
            }
            return ret;
        case 3:
            for (std::size_t i = 0; i < n; ++i) {
                ret = call(i);
                if (!ret.truthy()) return ret;
            }
            return ret;
        case 4:
            for (std::size_t i = 0; i < n; ++i) {
                Value r = call(i);
                if (i == 0 || (!ret.truthy() && r.truthy())) ret = std::move(r);
            }
            return ret;
        case 5:
            for (std::size_t i = 0; i < n; ++i) {
                Value r = call(i);
                if (r.truthy()) return r;
            }
            return {};
        default:
            for (std::size_t i = 0; i < n; ++i) call(i);
            return {};
        }
    }

    std::deque<Fn> hooks_;
    unsigned generation_ = 0;
    const HookTimer* timer_ = nullptr;
};

}  // namespace tolvane
