#pragma once
// (module under construction)

namespace tolvane {

class Core;

class DebugModule {
public:
    explicit DebugModule(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
