// The core table: construction, the start-up sequence and the small pieces
// every module shares (stack values).

#include "builtin/game/core.h"

#include "builtin/game/auth.h"
#include "builtin/game/chatcommands.h"
#include "builtin/game/falling.h"
#include "builtin/game/item.h"
#include "builtin/game/item_entity.h"
#include "builtin/game/mod_debugging.h"
#include "builtin/game/privileges.h"
#include "builtin/game/stat.h"
#include "builtin/profiler.h"
#include "builtin/storage.h"

namespace tolvane {

Core::Core(Host& host, RawItemRegistry& raw) : host_(host), raw_(raw) {
    // The defaults and the replaceable slots exist before any module starts,
    // so the definition defaults are in place before the first registration.
    install_default_operations();
}

Core::~Core() = default;

void Core::check_api_provider(std::string_view package, bool already_provided) const {
    const std::string loading = host_.get_current_modname();
    if (loading != package)
        throw RegistrationError("The interface of package \"" + std::string(package) +
                                "\" can only be provided by that package, not by \"" + loading + "\"");
    if (already_provided)
        throw RegistrationError("The interface of package \"" + std::string(package) + "\" is already provided");
}

const ItemDef& Core::node_def(const std::string& name) const {
    const ItemDef* def = registered_nodes.find(name);
    return def ? *def : *nodedef_default;
}

void Core::startup() {
    // The modules in their fixed order: the order fixes the order of the hooks
    // each one registers. Platform modules without state of their own here
    // (vector, static_spawn, detached_inventory, features, voxelarea,
    // forceloading, statbars) are steps with nothing to set up.

    // 1. vector: the position operations live in platform/types.h.
    // 2. item: placing, digging, drops, eating.
    start_item_module(*this);
    // 3. register: registries, hook lists, built-in items, join and death messages.
    start_register_module();
    // 4. mod_profiling, only when asked for.
    if (host_.setting_get_bool("mod_profiling")) {
        profiler = std::make_unique<Profiler>(*this);
        profiler->start();
    }
    // 5. item_entity
    item_entity = std::make_unique<ItemEntityModule>(*this);
    item_entity->start();
    // 6. deprecated
    start_deprecated_module();
    // 7. misc: timers, connected players.
    start_misc_module();
    // 8. privileges
    privileges = std::make_unique<PrivilegeRegistry>(*this);
    privileges->start();
    // 9. auth
    auth = std::make_unique<AuthModule>(*this);
    auth->start();
    // 10. stat
    stat = std::make_unique<StatModule>(*this);
    stat->start();
    // 11. chatcommands
    chatcommands = std::make_unique<ChatCommands>(*this);
    chatcommands->start();
    // 12. static_spawn, 13. detached_inventory: platform modules.
    // 14. falling
    falling = std::make_unique<FallingModule>(*this);
    falling->start();
    // 15. features, 16. voxelarea, 17. forceloading, 18. statbars: platform modules.
    // 19. mod_debugging, only when asked for.
    if (host_.setting_get_bool("mod_debugging")) {
        debugging = std::make_unique<DebugModule>(*this);
        debugging->start();
    }
}

Value Core::stack_value(const ItemStack& s) { return s.to_string(); }

std::optional<ItemStack> Core::value_stack(const Value& v) {
    if (v.is_string()) return ItemStack::parse(v.as_string());
    if (v.is_table() && v.as_table()) {
        const Value& name = v["name"];
        if (!name.is_string()) return std::nullopt;
        ItemStack s(name.as_string(), static_cast<int>(v["count"].as_number(1)),
                    static_cast<int>(v["wear"].as_number(0)), v["metadata"].as_string());
        if (s.empty()) return ItemStack();
        return s;
    }
    return std::nullopt;
}

}  // namespace tolvane
