#pragma once
// "doors": doors two nodes tall for any package (DoorsApi in doors.h), and
// the base world's wooden door.

#include "platform/host.h"

namespace tolvane {

PackageInfo doors_package();

}  // namespace tolvane
