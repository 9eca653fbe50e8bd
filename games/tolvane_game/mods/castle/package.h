#pragma once
// "castle": castle walls and storage, defences, decorations and town items;
// the crossbow where the server turns it on ("castle_crossbow" = true).

#include "platform/host.h"

namespace tolvane {

PackageInfo castle_package();

}  // namespace tolvane
