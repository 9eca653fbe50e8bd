#pragma once
// The privilege registry: every privilege a player can hold, with the text
// that "/help privs" shows and whether a single player gets it for free.

#include <map>
#include <string>

namespace tolvane {

class Core;

struct PrivilegeDef {
    std::string description;
    bool give_to_singleplayer = true;
};

class PrivilegeRegistry {
public:
    explicit PrivilegeRegistry(Core& core) : core_(core) {}
    // Registers the privileges the core's own commands test.
    void start();

    // Registers (or replaces) a privilege. Names must be free of ":", "," and
    // line breaks (they are written to "auth.txt" unencoded); a name that is
    // not is a RegistrationError.
    void register_privilege(const std::string& name, PrivilegeDef def);
    bool is_registered(const std::string& name) const { return privileges_.count(name) != 0; }
    const std::map<std::string, PrivilegeDef>& registered() const { return privileges_; }

private:
    [[maybe_unused]] Core& core_;
    std::map<std::string, PrivilegeDef> privileges_;
};

}  // namespace tolvane
