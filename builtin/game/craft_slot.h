#pragma once
// The core's recipe registration slot. A call through it notes where it was
// written (source file and line) in the recipe, unless the recipe already
// names a place, so that recipe debugging can point a package author at the
// registration. Replacing the slot works as for any operation slot:
//
//     auto previous = core.register_craft;
//     core.register_craft = [previous](const CraftDef& r) { previous(r); ... };

#include <functional>
#include <type_traits>
#include <utility>

#include "platform/craft.h"

namespace tolvane {

class CraftSlot {
public:
    using Fn = std::function<void(const CraftDef& recipe)>;

    CraftSlot() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, CraftSlot> &&
                                                std::is_constructible_v<Fn, F>>>
    CraftSlot(F&& f) : fn_(std::forward<F>(f)) {}

    // Registers `recipe`; `file` and `line` default to the caller's place.
    void operator()(const CraftDef& recipe, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;
    explicit operator bool() const { return static_cast<bool>(fn_); }

private:
    Fn fn_;
};

}  // namespace tolvane
