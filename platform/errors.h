#pragma once
// A fault while packages load: fatal, the message names the item. Thrown by
// registration operations on either side of the boundary (the core's
// registries, the engine's recipe registry) and caught where a package loads.

#include <stdexcept>

namespace tolvane {

struct RegistrationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tolvane
