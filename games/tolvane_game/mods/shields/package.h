#pragma once
// "shields": hand-held shields of wood and steel.

#include "platform/host.h"

namespace tolvane {

PackageInfo shields_package();

}  // namespace tolvane
