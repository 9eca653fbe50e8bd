#pragma once
// (module under construction)

namespace tolvane {

class Core;

class ModStorage {
public:
    explicit ModStorage(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
