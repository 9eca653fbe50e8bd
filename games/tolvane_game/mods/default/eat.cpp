// The eating action of the base package's foods.
#include "builtin/game/core.h"
#include "games/tolvane_game/mods/default/internal.h"

namespace tolvane::default_pkg {

OnUse eat_action(Core& core, int hp_change) {
    return [&core, hp_change](ItemStack& stack, const ObjectRef& user, const PointedThing& pointed)
               -> std::optional<ItemStack> {
        // An eat hook that answers with a stack takes the whole action over.
        const std::optional<std::string> no_replacement;
        const Value hooked =
            core.registered_on_item_eats.run(RunMode::or_sc, hp_change, no_replacement, stack, user, pointed);
        if (hooked.truthy()) {
            if (auto replaced = Core::value_stack(hooked)) return *replaced;
            return stack;
        }
        stack.take_item(1);
        if (user) user->set_hp(user->get_hp() + hp_change);
        return stack;
    };
}

}  // namespace tolvane::default_pkg
