#pragma once
// Hook lists and the six ways of combining their results.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/profiling.h"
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

// An ordered list of operations for one kind of event. Elements keep their
// address while hooks are added (a deque), so a hook may register another
// hook while the list is walked; the walk only sees the hooks it started with.
//
// Each hook keeps where it was registered, for the profiler: while the timer
// slot the list was made with holds a timer, every hook's call is measured.
template <class... Args>
class HookList {
public:
    using Fn = std::function<Value(Args...)>;
    using Site = std::shared_ptr<const CallbackSite>;

    // `kind` names the hooks in the profiler's report; `timer` is the slot
    // the profiler sets (never null; by default nobody measures).
    explicit HookList(const char* kind = "hook", CallTimer* const* timer = &no_call_timer)
        : kind_(kind), timer_(timer) {}

    const char* kind() const { return kind_; }

    // Appends: hooks run in registration order. Without a site the hook is
    // named by its kind and position, as the core's.
    template <class F>
    void add(F&& f, Site site = nullptr) {
        sites_.push_back(site ? std::move(site) : default_site());
        hooks_.push_back(wrap(std::forward<F>(f)));
    }
    // Prepends: the most recently registered hook runs first.
    template <class F>
    void prepend(F&& f, Site site = nullptr) {
        sites_.push_front(site ? std::move(site) : default_site());
        hooks_.push_front(wrap(std::forward<F>(f)));
        ++generation_;
    }

    std::size_t size() const { return hooks_.size(); }
    bool empty() const { return hooks_.empty(); }
    const Fn& operator[](std::size_t i) const { return hooks_[i]; }
    const CallbackSite& site(std::size_t i) const { return *sites_[i]; }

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
            std::vector<Site> sites;
            if (*timer_) sites.assign(sites_.begin(), sites_.end());
            return combine(mode, n, [&](std::size_t i) {
                return timed(copy[i], [&] { return i < sites.size() ? sites[i].get() : nullptr; }, args...);
            });
        }
        return combine(mode, n,
                       [&](std::size_t i) { return timed(hooks_[i], [&] { return sites_[i].get(); }, args...); });
    }
    Value run(RunMode mode, Args... args) const { return run(static_cast<int>(mode), args...); }

    void clear() {
        hooks_.clear();
        sites_.clear();
    }

private:
    Site default_site() const {
        return std::make_shared<const CallbackSite>(
            CallbackSite{"", std::string(kind_) + " #" + std::to_string(hooks_.size() + 1)});
    }

    // The sites stay apart from the operations and are looked up only while
    // somebody measures, so an unmeasured walk does what it did before.
    template <class SiteOf>
    Value timed(const Fn& fn, SiteOf&& site_of, Args... args) const {
        CallTimer* timer = *timer_;
        if (!timer) return fn(args...);
        TimedCall measured(timer, site_of());
        return fn(args...);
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

    const char* kind_;
    CallTimer* const* timer_;
    std::deque<Fn> hooks_;
    std::deque<Site> sites_;   // by position, beside hooks_
    unsigned generation_ = 0;
};

}  // namespace tolvane
