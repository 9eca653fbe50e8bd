/*
 * Records recipes and aliases as they pass through the core's two registration slots, then tests
 * the recorded names in one later pass. start() wraps whatever the slots held before, and a
 * zero-delay timer runs the check from the server step. Names are looked up at that point and not
 * at registration, so a recipe may name an item or alias that is registered after it. A name
 * passes when, after one alias step, it is an item or a set of groups that some item has.
 */
#include "builtin/game/mod_debugging.h"

#include "builtin/game/core.h"

namespace tolvane {

// Example: ":default:stone 4" in quotes loses the quotes, then the colon, then the count, which
// leaves default:stone.
std::optional<std::string> strip_name(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string s;
    for (char c : *name)
        if (c != '"') s.push_back(c);
    if (!s.empty() && s[0] == ':') s.erase(0, 1);
    const std::size_t b = s.find_first_not_of(' ');
    // Empty or all spaces: returned as it stands, so it stays distinct from an absent name.
    if (b == std::string::npos) return s;
    const std::size_t e = s.find(' ', b);
    return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

void DebugModule::start() {
    core_.log(LogLevel::action, "Mod debugging enabled");
    // The wrapper calls the earlier function first, so a registration that throws there is not
    // recorded. install_default_operations assigns this slot outright and would drop the wrapper
    // if it ran after this.
    auto previous_craft = core_.register_craft;
    core_.register_craft = [this, previous_craft](const CraftDef& recipe) {
        if (previous_craft) previous_craft(recipe);
        Recorded r{recipe, {}};
        const std::string package = core_.host().get_current_modname();
        // Table-driven packages register many recipes from one line, so the
        // recipe's number within its package is given too.
        const int number = ++recipes_per_package_[package];
        r.from = "recipe registered by package " + (package.empty() ? std::string("(core)") : package);
        if (!recipe.registered_by.empty() && recipe.registered_by != package)
            r.from += " (for " + recipe.registered_by + ")";
        if (!recipe.source_location.empty()) r.from += " at " + recipe.source_location;
        r.from += " (recipe " + std::to_string(number) + " of the package)";
        // A recipe without an output, such as a fuel recipe, takes a number but is not kept for
        // the check.
        if (!recipe.output.empty()) recipes_.push_back(std::move(r));
    };
    auto previous_alias = core_.register_alias;
    core_.register_alias = [this, previous_alias](const std::string& name, const std::string& target) {
        if (previous_alias) previous_alias(name, target);
        aliases_[name] = target;
    };
    core_.after(0.0, [this] { check_recipes(); });
}

// Splits the name at commas and looks for a single item with a rating above 0 in all the groups:
// "group:stone,cracky" needs both on the same item.
bool DebugModule::group_exists(const std::string& name) const {
    std::vector<std::string> groups;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = name.find(',', start);
        std::string piece = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
        for (std::size_t g = piece.find("group:"); g != std::string::npos; g = piece.find("group:"))
            piece.erase(g, 6);
        if (!piece.empty()) groups.push_back(piece);
        if (at == std::string::npos) break;
        start = at + 1;
    }
    for (const auto& [item, def] : core_.registered_items.entries()) {
        bool all = true;
        for (const auto& g : groups)
            if (def->group(g) <= 0) {
                all = false;
                break;
            }
        if (all) return true;
    }
    return false;
}

void DebugModule::check_name(const Recorded& r, const std::optional<std::string>& raw, const std::string& output) {
    auto name = strip_name(raw);
    if (!name) {
        core_.log(LogLevel::error, "nil in recipe for " + output);
        core_.host().print(r.from);
        return;
    }
    // One step only: the target is not looked up as an alias again.
    if (auto it = aliases_.find(*name); it != aliases_.end()) *name = it->second;
    if (!core_.registered_items.find(*name) && !group_exists(*name)) {
        core_.log(LogLevel::error, "missing item " + *name + " in recipe for " + output);
        core_.host().print(r.from);
    }
}

void DebugModule::check_recipes() {
    for (const Recorded& r : recipes_) {
        const std::string output = strip_name(r.recipe.output).value_or("");
        check_name(r, r.recipe.output, output);
        const std::string& type = r.recipe.type;
        if (type == "shaped" || type.empty()) {
            for (const auto& row : r.recipe.recipe)
                for (const auto& cell : row) check_name(r, cell, output);
        } else if (type == "shapeless") {
            for (const auto& item : r.recipe.items) check_name(r, item, output);
        } else {
            // A single item (cooking): absent is reported as such.
            check_name(r, r.recipe.items.empty() ? std::nullopt : std::optional<std::string>(r.recipe.items[0]),
                       output);
        }
    }
}

}  // namespace tolvane
