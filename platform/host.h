#pragma once
// Everything the game (builtin/ and the packages) may ask of the engine: one
// narrow service per concern, each in its own header, one operation a line.
// Host is all of them together, as the engine offers them; game code that
// needs one concern may take that service alone. What the engine may ask of
// the game is platform/game.h.

#include <string>

#include "platform/account_service.h"
#include "platform/chat_service.h"
#include "platform/inventory_service.h"
#include "platform/item_def.h"
#include "platform/item_service.h"
#include "platform/map_service.h"
#include "platform/mapgen_service.h"
#include "platform/object_service.h"
#include "platform/package.h"
#include "platform/server_service.h"
#include "platform/sound_service.h"
#include "platform/store_service.h"
#include "platform/translation_service.h"

namespace tolvane {

// The engine's own item and alias registries. Only the core's registration
// operations reach these; packages cannot (the core takes them at start-up).
class RawItemRegistry {
public:
    virtual void register_item_raw(const ItemDefPtr& def) = 0;                       // adds or replaces
    virtual void register_alias_raw(const std::string& name, const std::string& target) = 0;  // adds or replaces
    virtual void unregister_alias_raw(const std::string& name) = 0;                 // an item took the name

protected:
    ~RawItemRegistry() = default;
};

class Host : public ServerService,
             public MapService,
             public ItemService,
             public ObjectService,
             public ChatService,
             public InventoryService,
             public SoundService,
             public AccountService,
             public StoreService,
             public MapgenService,
             public TranslationService {
public:
    virtual ~Host() = default;
};

}  // namespace tolvane
