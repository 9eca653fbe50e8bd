// Crafting entry points, the map generator mirrors and the core's own hooks:
// the join announcement and the death messages.

#include <string_view>

#include "builtin/game/core.h"

namespace tolvane {

namespace {

// Walks the craft hooks; a hook that answers with a stack replaces the current
// one, one that answers nothing (or false) leaves it. The number of hooks is
// taken when the walk starts.
template <class List>
ItemStack walk_craft_hooks(const List& hooks, ItemStack stack, const ObjectRef& player,
                           const std::vector<ItemStack>& old_grid, Inventory* craft_inv) {
    // A hook that registers another hook therefore does not lengthen the current walk.
    const std::size_t n = hooks.size();
    for (std::size_t i = 0; i < n; ++i) {
        Value result = hooks[i](stack, player, old_grid, craft_inv);
        // The replacement is what the next hook receives, so hooks build on each other in list
        // order and the last one to answer with a stack wins.
        if (auto replaced = Core::value_stack(result)) stack = std::move(*replaced);
    }
    return stack;
}

// Both views point at string literals, which live as long as the program, so the table owns
// nothing.
struct DeathLine {
    std::string_view node;
    std::string_view text;   // follows the name
};

constexpr DeathLine death_lines[] = {
    {"default:lava_source", " melted into a ball of fire."},
    {"default:lava_flowing", " melted into a ball of fire."},
    {"default:water_source", " ran out of air."},
    {"default:water_flowing", " ran out of air."},
    {"fire:basic_flame", " burned up."},
};

}  // namespace

ItemStack Core::on_craft(ItemStack stack, const ObjectRef& player, const std::vector<ItemStack>& old_grid,
                         Inventory* craft_inv) {
    return walk_craft_hooks(registered_on_crafts, std::move(stack), player, old_grid, craft_inv);
}

ItemStack Core::craft_predict(ItemStack stack, const ObjectRef& player, const std::vector<ItemStack>& old_grid,
                              Inventory* craft_inv) {
    // Uses its own hook list, so a hook meant to affect both the prediction and the real craft has
    // to be in both.
    return walk_craft_hooks(registered_craft_predicts, std::move(stack), player, old_grid, craft_inv);
}

std::optional<std::string> Core::mirror_register(std::map<std::string, Value>& mirror, const Value& def,
                                                 std::optional<std::string> id) {
    // The host has already been asked by the time this runs, and a definition it refused (no id)
    // never enters the mirror. With name "desert" and id "7" the key is "desert" and "7" is
    // returned; without a text name the key is "7". A repeated key replaces the earlier
    // definition.
    if (id) {
        const Value& name = def["name"];
        mirror[name.is_string() ? name.as_string() : *id] = def;
    }
    return id;
}

std::optional<std::string> Core::register_biome(const Value& def) {
    return mirror_register(registered_biomes, def, host_.register_biome(def));
}
std::optional<std::string> Core::register_ore(const Value& def) {
    return mirror_register(registered_ores, def, host_.register_ore(def));
}
std::optional<std::string> Core::register_decoration(const Value& def) {
    return mirror_register(registered_decorations, def, host_.register_decoration(def));
}

// The mirror and the host's own list are cleared together, here and in the two functions below, so
// that they do not drift apart.
void Core::clear_registered_biomes() {
    registered_biomes.clear();
    host_.clear_registered_biomes();
}
void Core::clear_registered_ores() {
    registered_ores.clear();
    host_.clear_registered_ores();
}
void Core::clear_registered_decorations() {
    registered_decorations.clear();
    host_.clear_registered_decorations();
}

void Core::register_on_mapgen_init(const std::function<void(const Value& params)>& fn) {
    // Runs the function at once with the current parameters; nothing is stored for later.
    if (fn) fn(host_.get_mapgen_params());
}

void Core::register_join_and_death_messages() {
    register_on_joinplayer([this](const ObjectRef& player) {
        if (!player || host_.is_singleplayer()) return;
        host_.chat_send_all("*** " + player->get_player_name() + " joined the game.");
    });
    register_on_dieplayer([this](const ObjectRef& player) {
        if (!player) return;
        // Unlike the join message, this one is also sent in single player, as "You died."
        const std::string name = host_.is_singleplayer() ? "You" : player->get_player_name();
        const Node node = host_.get_node(player->get_pos().rounded());
        std::string_view text = " died.";
        // Node names in the table are distinct, so at most one line matches and no break is
        // needed. A player "Ann" in "default:water_source" gives "Ann ran out of air."; any node
        // not listed keeps " died."
        for (const DeathLine& line : death_lines)
            if (node.name == line.node) text = line.text;
        host_.chat_send_all(name + std::string(text));
    });
}

}  // namespace tolvane
