#pragma once
// Measuring the game code's callbacks: where a callback was registered, and
// the timer that is told about each call while the profiler runs. Whoever
// calls a registered callback (the core's hook lists, the engine's block
// modifier runner) wraps the call in a TimedCall; with no timer set that is
// one test of a pointer and no clock read.

#include <string>

namespace tolvane {

// A registered callback as the profiler's report names it.
struct CallbackSite {
    std::string package;    // the package that registered it ("" for the core)
    std::string callback;   // what and where, e.g. "on_punchnode #2 (default/nodes.cpp:40)"
};

// Told about every measured call while it is set. Calls nest: each enter is
// matched by one leave, innermost first.
class CallTimer {
public:
    virtual void enter(const CallbackSite* site) = 0;   // a call starts
    virtual void leave() = 0;                            // the innermost call ended
    virtual const CallbackSite* current() const = 0;     // the innermost call running, or null

protected:
    ~CallTimer() = default;
};

// No timer: what a timer slot points at when nobody measures.
inline CallTimer* const no_call_timer = nullptr;

// Brackets one call for `timer` (null: nothing happens), also when it throws.
class TimedCall {
public:
    TimedCall(CallTimer* timer, const CallbackSite* site) : timer_(timer) {
        if (timer_) timer_->enter(site);
    }
    ~TimedCall() {
        if (timer_) timer_->leave();
    }
    TimedCall(const TimedCall&) = delete;
    TimedCall& operator=(const TimedCall&) = delete;

private:
    CallTimer* timer_;
};

}  // namespace tolvane
