#pragma once
// (module under construction)

namespace tolvane {

class Core;

class PrivilegeRegistry {
public:
    explicit PrivilegeRegistry(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
