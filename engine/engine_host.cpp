// The rest of the Host: settings, log, clocks, items and recipes, objects and
// the server's own services.
#include <chrono>
#include <ctime>

#include "engine/dig_params.h"
#include "engine/engine.h"

namespace engine {

using tolvane::LogLevel;

// Implements the parts of the Host that need little logic of their own, mostly by handing each
// call to the member that owns the state: settings, log, crafts, objects or game. The dig and tool
// queries go to free functions instead, the latter with the item registry. What is decided here is
// small: argument checks, the choice of clock, random draws and package lookup.
std::optional<std::string> Engine::setting_get(const std::string& name) const { return settings_.get(name); }

bool Engine::setting_get_bool(const std::string& name, bool fallback) const {
    return settings_.get_bool(name, fallback);
}

tolvane::Result<void> Engine::setting_set(const std::string& name, const std::string& value) {
    return settings_.set(name, value);
}

void Engine::log(LogLevel level, const std::string& line) { log_.write(level, line); }

void Engine::print(const std::string& line) {
    // The sink is optional; with none set, the line is dropped.
    if (print_sink_) print_sink_(line);
}

double Engine::clock_ms() const { return cpu_clock_.now_ms(); }

// Wall clock time, which can jump when the system clock is adjusted; use clock_us to measure
// intervals.
std::int64_t Engine::time_now() const { return static_cast<std::int64_t>(std::time(nullptr)); }

// Steady clock, so it never runs backwards, but its epoch is arbitrary: only differences between
// two readings mean anything.
std::uint64_t Engine::clock_us() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

double Engine::random_unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

int Engine::random_int(int lo, int hi) {
    // uniform_int_distribution requires lo <= hi, so reversed bounds are swapped: (6, 1) draws
    // from 1 to 6, both ends included.
    if (hi < lo) std::swap(lo, hi);
    return std::uniform_int_distribution<int>(lo, hi)(random_);
}

tolvane::DigParams Engine::get_dig_params(const tolvane::Groups& groups, const tolvane::ToolCapabilities& caps) const {
    return compute_dig_params(groups, caps);
}

tolvane::ToolCapabilities Engine::get_tool_capabilities(const tolvane::ItemStack& stack) const {
    return tool_capabilities_of(stack, items_);
}

void Engine::register_craft(const tolvane::CraftDef& recipe) { crafts_.register_craft(recipe); }

tolvane::CraftResult Engine::get_craft_result(const std::string& method, int width,
                                              const std::vector<tolvane::ItemStack>& items) const {
    return crafts_.get_craft_result(method, width, items);
}

std::optional<tolvane::CraftDef> Engine::get_craft_recipe(const std::string& output) const {
    return crafts_.get_craft_recipe(output);
}

std::vector<tolvane::CraftDef> Engine::get_all_craft_recipes(const std::string& output) const {
    return crafts_.get_all_craft_recipes(output);
}

tolvane::ObjectRef Engine::add_entity(tolvane::Pos p, const std::string& kind, const std::string& staticdata) {
    return objects_->add_entity(p, kind, staticdata);
}

tolvane::ObjectRef Engine::add_item(tolvane::Pos p, const tolvane::ItemStack& stack) {
    // An empty stack spawns nothing, so callers must be ready for a null reference.
    if (stack.empty()) return nullptr;
    return game_->spawn_item(p, stack);
}

std::vector<tolvane::ObjectRef> Engine::get_objects_inside_radius(tolvane::Pos p, double radius) const {
    return objects_->objects_inside_radius(p, radius);
}

void Engine::for_each_object_inside_radius(tolvane::Pos p, double radius, tolvane::ObjectVisitor visit) {
    objects_->for_each_inside_radius(p, radius, [&](objects::ServerObject& o) { return visit(o); });
}

std::vector<std::string> Engine::get_modnames() const {
    std::vector<std::string> out;
    for (const auto* p : load_order_) out.push_back(p->name);
    return out;
}

std::optional<std::string> Engine::get_modpath(const std::string& package) const {
    // Only names found in options_.packages get a path; it is composed from the name, without
    // looking at the disk.
    if (!get_package(package)) return std::nullopt;
    return (options_.game_dir / "mods" / package).string();
}

// The pointer refers into options_.packages and holds only while that vector is unchanged.
const tolvane::PackageInfo* Engine::get_package(const std::string& name) const {
    for (const auto& p : options_.packages)
        if (p.name == name) return &p;
    return nullptr;
}

void Engine::set_timeofday(double fraction) {
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too;
    // 0 and 1 are both accepted.
    if (!(fraction >= 0 && fraction <= 1)) return;
    // light_of_node falls back on this value when no time is given, so 0.5 reads the day light and
    // 0.9 the night light.
    time_of_day_ = fraction;
}

}  // namespace engine
