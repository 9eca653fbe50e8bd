#pragma once
// Recipe and alias debugging for package authors ("mod_debugging"): watches
// every recipe and alias registered and, once loading is over, reports each
// recipe that names an item which does not exist, with where it came from.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/craft.h"

namespace tolvane {

class Core;

// An item string as an item name: quotes removed, one leading ":" removed,
// the first word. Nothing stays nothing.
std::optional<std::string> strip_name(const std::optional<std::string>& name);

class DebugModule {
public:
    explicit DebugModule(Core& core) : core_(core) {}
    // Wraps the recipe and alias registration and schedules the check.
    void start();

    // Checks every recorded recipe (runs in the first server step).
    void check_recipes();

    struct Recorded {
        CraftDef recipe;
        std::string from;   // where it was registered
    };
    const std::vector<Recorded>& recipes() const { return recipes_; }

private:
    bool group_exists(const std::string& name) const;
    void check_name(const Recorded& r, const std::optional<std::string>& name, const std::string& output);

    Core& core_;
    std::vector<Recorded> recipes_;
    std::map<std::string, std::string> aliases_;
    std::map<std::string, int> recipes_per_package_;
};

}  // namespace tolvane
