#pragma once
// The boundary's vocabulary as the object system uses it, unqualified.

#include "platform/hud.h"
#include "platform/item_def.h"
#include "platform/item_stack.h"
#include "platform/object.h"
#include "platform/profiling.h"
#include "platform/types.h"

namespace engine::objects {

using tolvane::Box;
using tolvane::DrawType;
using tolvane::Groups;
using tolvane::ItemType;
using tolvane::NodeBox;
using tolvane::ParamType;
using tolvane::ParamType2;
using tolvane::CallbackSite;
using tolvane::CallTimer;
using tolvane::Entity;
using tolvane::EntityCallbackSites;
using tolvane::EntityDef;
using tolvane::HudElement;
using tolvane::HudFlags;
using tolvane::HudValue;
using tolvane::Inventory;
using tolvane::ItemDef;
using tolvane::ItemDefs;
using tolvane::ItemStack;
using tolvane::LogLevel;
using tolvane::no_call_timer;
using tolvane::Node;
using tolvane::NodePos;
using tolvane::Object;
using tolvane::ObjectProperties;
using tolvane::ObjectRef;
using tolvane::PlayerControls;
using tolvane::Pos;
using tolvane::TimedCall;
using tolvane::ToolCapabilities;

}  // namespace engine::objects
