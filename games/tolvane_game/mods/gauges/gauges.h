#pragma once
// "gauges": small floating bars in the world, a health bar over every
// player's head and a burn-progress bar over every furnace a player places.
// Each is a sprite entity showing the picture "{n}.png" for n from 0 to 20.

#include <optional>
#include <string>

#include "platform/host.h"

namespace tolvane {

class Core;

// The health bar: follows the player it was made for.
class HpBarEntity : public Entity {
public:
    static constexpr const char* kind = "gauges:hp_bar";
    ObjectRef wielder;          // set right after the entity is added; not saved
    std::string wielder_name;   // its name, so a bar whose player left need not ask the removed object
    void on_step(double dtime) override;
    Core* core = nullptr;
};

// The furnace bar: shows the furnace's "perc" field.
class FurnaceBarEntity : public Entity {
public:
    static constexpr const char* kind = "gauges:furnace_bar";
    std::optional<NodePos> wielder;   // set right after the entity is added; not saved
    void on_step(double dtime) override;
    Core* core = nullptr;
};

// Adds a health bar over `player` (the join hook).
void add_hp_gauge(Core& core, const ObjectRef& player);
// Adds a bar over the furnace placed at `pos` (the place hook); other nodes get none.
void add_furnace_gauge(Core& core, Pos pos, const Node& newnode);

// The picture for a furnace's "perc" text: "{perc}.png" for a whole number
// from 0 to 20, "0.png" for anything else (an empty field before the first run).
std::string furnace_gauge_texture(const std::string& perc);

PackageInfo gauges_package();

}  // namespace tolvane
