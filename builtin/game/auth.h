#pragma once
// (module under construction)

namespace tolvane {

class Core;

class AuthModule {
public:
    explicit AuthModule(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
