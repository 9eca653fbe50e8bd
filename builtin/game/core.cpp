#include "builtin/game/core.h"

#include "builtin/game/auth.h"
#include "builtin/game/chatcommands.h"
#include "builtin/game/falling.h"
#include "builtin/game/item_entity.h"
#include "builtin/game/mod_debugging.h"
#include "builtin/game/privileges.h"
#include "builtin/game/stat.h"
#include "builtin/profiler.h"
#include "builtin/storage.h"

namespace tolvane {

Core::Core(Host& host, RawItemRegistry& raw) : host_(host), raw_(raw) {}

Core::~Core() = default;

void Core::startup() {}

}  // namespace tolvane
