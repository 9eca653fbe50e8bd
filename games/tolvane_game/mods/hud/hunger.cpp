// Hunger: the stored form in the player's one-slot list "hunger", eating,
// exhaustion from digging, placing and moving, and the timed rules (healing
// and starving every 4 seconds, decay every HUD_HUNGER_TICK).
#include <algorithm>
#include <memory>

#include "builtin/game/core.h"
#include "games/tolvane_game/mods/hud/hud.h"

namespace tolvane {

// Moves hunger between the value kept per player name and a stack in the player's inventory, and
// changes it by eating, effort and time. Eating, exhaustion and decay first alter the kept value
// and then call set_hunger, which copies it into the list; get_hunger only reads or mends the list
// and leaves the kept value alone. The stack's count is one above the value, so hunger 0 is a
// count of 1 and an empty slot can mean that nothing was stored yet. Where no value is kept, the
// rules reckon with 20.
std::optional<int> Hud::get_hunger(const ObjectRef& player) {
    Inventory* inv = player ? player->get_inventory() : nullptr;
    if (!inv) return std::nullopt;
    if (inv->get_size(kHungerList) < 1) inv->set_size(kHungerList, 1);
    const ItemStack stack = inv->get_stack(kHungerList, 0);
    if (stack.empty()) {
        inv->set_stack(kHungerList, 0, ItemStack(kHungerItem, kHungerFresh + 1));
        return kHungerFresh;
    }
    // A stack the rules never write (another name, a count above 31) is read
    // by its count as any other and written back in the proper form.
    const int value = std::clamp(static_cast<int>(stack.count) - 1, 0, kHungerMax);
    const ItemStack proper(kHungerItem, value + 1);
    if (!(stack == proper)) {
        core_.log(LogLevel::info, "hud: mended the stored hunger of " + player->get_player_name() + " (\"" +
                                      stack.to_string() + "\" read as " + std::to_string(value) + ")");
        inv->set_stack(kHungerList, 0, proper);
    }
    return value;
}

// Callers must put the new value into the kept HudPlayer first, since that is what gets stored.
// Before the first join, or while hunger is unset, the list stays as it was.
std::optional<bool> Hud::set_hunger(const ObjectRef& player) {
    Inventory* inv = player ? player->get_inventory() : nullptr;
    if (!inv) return std::nullopt;
    HudPlayer* values = this->player(player->get_player_name());
    if (!values || !values->hunger) return std::nullopt;
    const int value = std::clamp(*values->hunger, 0, kHungerMax);
    if (inv->get_size(kHungerList) < 1) inv->set_size(kHungerList, 1);
    inv->set_stack(kHungerList, 0, ItemStack(kHungerItem, value + 1));
    return true;
}

// The returned function holds `this`, so the Hud must outlive each item definition that carries
// it.
OnUse Hud::item_eat(std::optional<int> hunger_change, const std::string& replace_with,
                    std::optional<double> poison_seconds, std::optional<int> heal) {
    return [this, hunger_change, replace_with, poison_seconds, heal](
               ItemStack& stack, const ObjectRef& user, const PointedThing&) -> std::optional<ItemStack> {
        // The item is used up before the user is looked at, so it is spent even when there is no
        // valid user.
        stack.take_item(1);
        if (user && user->is_valid()) {
            HudPlayer& values = players_[user->get_player_name()];
            const int hunger = values.hunger.value_or(kHungerFresh);
            // A player at 30 gains no hunger, yet healing, poison and the replacement below still
            // apply. From 28, a food worth 6 stops at 30.
            if (hunger < kHungerMax && hunger_change) {
                values.hunger = std::min(hunger + *hunger_change, kHungerMax);
                set_hunger(user);
            }
            const int hp = user->get_hp();
            if (hp < 20 && heal) user->set_hp(std::min(hp + *heal, 20));
            if (poison_seconds) poison_tick(user, 0, *poison_seconds);
            if (!replace_with.empty()) {
                const ItemDefs* defs = user->get_inventory() ? user->get_inventory()->defs() : nullptr;
                const ItemStack replacement(replace_with);
                if (stack.empty())
                    stack = replacement;
                else if (defs)
                    stack.add_item(replacement, *defs);   // what does not fit is lost
            }
        }
        return stack;
    };
}

// One poison tick now; the next a second later while fewer than `seconds`
// ticks were dealt. Poison never takes the last hit point.
void Hud::poison_tick(const ObjectRef& user, int ticks_done, double seconds) {
    // The player may have left since the last tick was scheduled; returning here ends the chain.
    if (!user->is_valid()) return;
    const int hp = user->get_hp();
    if (hp - 1 > 0) user->set_hp(hp - 1);
    const int done = ticks_done + 1;
    // With 3 seconds the ticks fall at 0, 1 and 2 seconds; 2.5 also gives three, and 0 still gives
    // the first one.
    if (done < seconds) core_.after(1.0, [this, user, done, seconds] { poison_tick(user, done, seconds); });
}

void Hud::handle_node_actions(std::optional<Pos> pos, const Node* oldnode, const ObjectRef& player, const Node* ext) {
    if (!player || !player->is_valid() || !player->is_player()) return;
    double amount = ext ? settings_.exhaust_place : settings_.exhaust_dig;
    if (!pos && !oldnode) amount = settings_.exhaust_move;
    HudPlayer& values = players_[player->get_player_name()];
    values.exhaustion += amount;
    // The level must be passed, not just reached: at 3 per dig and a level of 160, 53 digs make
    // 159 and the 54th makes 162, which costs one hunger. The excess of 2 is dropped.
    if (values.exhaustion > settings_.exhaust_lvl) {
        values.exhaustion = 0;
        values.hunger = std::max(values.hunger.value_or(kHungerFresh) - 1, 0);
        set_hunger(player);
    }
}

void Hud::heal_or_starve(const ObjectRef& player, HudPlayer& values) {
    const int hunger = values.hunger.value_or(kHungerFresh);
    const int hp = player->get_hp();
    // Breath not yet seen counts as 0, so nobody heals until it is known. Hunger from 2 to 15
    // neither heals nor starves.
    if (hunger > 15 && hp > 0 && values.air.value_or(0) > 0) {
        player->set_hp(hp + 1);
    } else if (hunger <= 1 && hp - 1 >= 0) {
        // Unlike poison, starving can take the last hit point.
        player->set_hp(hp - 1);
    }
}

void Hud::hunger_decay(const ObjectRef& player, HudPlayer& values) {
    const int hunger = values.hunger.value_or(kHungerFresh);
    if (hunger > 0) {
        values.hunger = hunger - 1;
        set_hunger(player);
    }
}

}  // namespace tolvane
