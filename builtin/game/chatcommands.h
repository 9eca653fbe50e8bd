#pragma once
// (module under construction)

namespace tolvane {

class Core;

class ChatCommands {
public:
    explicit ChatCommands(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
