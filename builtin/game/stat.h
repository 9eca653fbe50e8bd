#pragma once
// (module under construction)

namespace tolvane {

class Core;

class StatModule {
public:
    explicit StatModule(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
