#pragma once
// "technic_armor": helmets, chestplates, leggings, boots and shields made of
// the metal-working package's alloys. Registers nothing without "technic".

#include "platform/host.h"

namespace tolvane {

PackageInfo technic_armor_package();

}  // namespace tolvane
