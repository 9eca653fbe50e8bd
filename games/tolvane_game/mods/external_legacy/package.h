#pragma once
// "external_legacy": old names of ore and diamond packages as aliases of the
// base package's items.

#include "platform/host.h"

namespace tolvane {

PackageInfo external_legacy_package();

}  // namespace tolvane
