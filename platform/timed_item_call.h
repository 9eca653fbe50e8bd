#pragma once
// Runs a callback of an item or node definition, measured while the profiler
// runs (otherwise one pointer test). The sites are held for the call: the
// callback may register the item anew, which frees the definition they came
// with.

#include <memory>
#include <utility>

#include "platform/item_def.h"
#include "platform/profiling.h"

namespace tolvane {

template <class F>
decltype(auto) timed_item_call(CallTimer* timer, const ItemDef& def,
                               ItemCallbackSites::Kind kind, F&& call) {
    if (!timer) return std::forward<F>(call)();
    const std::shared_ptr<const ItemCallbackSites> sites = def.callback_sites;
    TimedCall measured(timer, sites ? &sites->site(kind) : nullptr);
    return std::forward<F>(call)();
}

}  // namespace tolvane
