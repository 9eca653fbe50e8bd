#pragma once
// "moreores": tin and silver, their ores, lumps, ingots and blocks.

#include "platform/host.h"

namespace tolvane {

PackageInfo moreores_package();

}  // namespace tolvane
