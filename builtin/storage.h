#pragma once
// (module under construction)

namespace tolvane {

class Core;

class ModStorage {
public:
    explicit ModStorage(Core& core) : core_(core) {}
    // Runs when the core starts this module (its step of the start-up order).
    void start() {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
