#pragma once
// A content package as the game declares it: a name, the packages it needs
// and a load function. The engine orders the packages and says which load;
// only the game calls `load`.

#include <functional>
#include <string>
#include <vector>

namespace tolvane {

class Core;

struct PackageInfo {
    std::string name;
    std::vector<std::string> depends = {};          // must be present and load first
    std::vector<std::string> optional_depends = {}; // load first when present
    std::function<void(Core&)> load = {};           // registers the package's content
};

}  // namespace tolvane
