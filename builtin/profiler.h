#pragma once
// (module under construction)

namespace tolvane {

class Core;

class Profiler {
public:
    explicit Profiler(Core& core) : core_(core) {}

private:
    [[maybe_unused]] Core& core_;
};

}  // namespace tolvane
