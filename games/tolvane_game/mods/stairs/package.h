#pragma once
// "stairs": a stair and a slab for any material (StairsApi in stairs.h), and
// those of the base world's own stones and wood.

#include "platform/host.h"

namespace tolvane {

PackageInfo stairs_package();

}  // namespace tolvane
