#pragma once
// (module under construction)

namespace tolvane {

class Core;

class FallingModule {
public:
    explicit FallingModule(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
