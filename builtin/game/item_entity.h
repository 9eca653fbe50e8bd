#pragma once
// (module under construction)

namespace tolvane {

class Core;

class ItemEntityModule {
public:
    explicit ItemEntityModule(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
