/*
 * Converts node enumerations to and from their text names, and builds the profiler's callback
 * sites on demand. Both directions of a node enumeration read one table indexed by the
 * enumerator's value, so a written name reads back as the same value. Item types have a one-way
 * switch instead. Sites are cached inside the object that owns their label.
 */
#include "platform/item_def.h"

namespace tolvane {

const char* item_type_name(ItemType t) {
    switch (t) {
    case ItemType::none: return "none";
    case ItemType::node: return "node";
    case ItemType::craft: return "craft";
    case ItemType::tool: return "tool";
    }
    return "invalid";
}

namespace {

// The text names of an enumeration, in the order of its values.
template <class E, std::size_t N>
const char* name_in(const std::array<const char*, N>& names, E value) {
    // A negative value wraps to a huge index, so the single upper bound check covers both ends.
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : "invalid";
}

// E cannot be deduced from the arguments, so callers name it. The match is exact and its index
// becomes the value: "light" sits at 1, giving ParamType::light.
template <class E, std::size_t N>
std::optional<E> value_in(const std::array<const char*, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (name == names[i]) return static_cast<E>(i);
    return std::nullopt;
}

// Entries must keep the order of DrawType, since position is the only link between name and value.
constexpr std::array<const char*, 17> drawtype_names = {
    "normal",    "airlike",  "liquid",    "flowingliquid", "glasslike", "glasslike_framed",
    "glasslike_framed_optional",          "allfaces",      "allfaces_optional",
    "torchlike", "signlike", "plantlike", "firelike",      "fencelike", "raillike",
    "nodebox",   "mesh"};
constexpr std::array<const char*, 2> paramtype_names = {"none", "light"};
constexpr std::array<const char*, 6> paramtype2_names = {"none",    "full",          "wallmounted",
                                                         "facedir", "flowingliquid", "leveled"};
constexpr std::array<const char*, 3> liquidtype_names = {"none", "source", "flowing"};

// These compare lengths only: mesh is 16, so 17 names are needed. Swapped names pass unnoticed,
// and an enumerator added after the last one must take its place here.
static_assert(drawtype_names.size() == static_cast<std::size_t>(DrawType::mesh) + 1);
static_assert(paramtype_names.size() == static_cast<std::size_t>(ParamType::light) + 1);
static_assert(paramtype2_names.size() == static_cast<std::size_t>(ParamType2::leveled) + 1);
static_assert(liquidtype_names.size() == static_cast<std::size_t>(LiquidType::flowing) + 1);

}  // namespace

const char* drawtype_name(DrawType t) { return name_in(drawtype_names, t); }
std::optional<DrawType> drawtype_from_name(std::string_view name) {
    return value_in<DrawType>(drawtype_names, name);
}
const char* paramtype_name(ParamType t) { return name_in(paramtype_names, t); }
std::optional<ParamType> paramtype_from_name(std::string_view name) {
    return value_in<ParamType>(paramtype_names, name);
}
const char* paramtype2_name(ParamType2 t) { return name_in(paramtype2_names, t); }
std::optional<ParamType2> paramtype2_from_name(std::string_view name) {
    return value_in<ParamType2>(paramtype2_names, name);
}
const char* liquidtype_name(LiquidType t) { return name_in(liquidtype_names, t); }
std::optional<LiquidType> liquidtype_from_name(std::string_view name) {
    return value_in<LiquidType>(liquidtype_names, name);
}

const CallbackSite& ItemCallbackSites::site(Kind kind) const {
    // Same order as Kind; a name left out would still compile and leave a null pointer at the end.
    static const char* const names[kind_count] = {
        "on_construct", "on_destruct", "after_destruct", "on_place", "on_secondary_use", "on_use", "on_punch",
        "on_dig", "on_drop", "on_receive_fields", "on_metadata_inventory_put", "on_metadata_inventory_take",
        "on_metadata_inventory_move"};
    // The slot is mutable, so a const object can fill it. The site lives on the heap and is never
    // rebuilt, so the returned reference holds as long as this object does.
    auto& slot = sites_[kind];
    if (!slot) slot = std::make_unique<CallbackSite>(CallbackSite{package_, label_ + " " + names[kind]});
    return *slot;
}

}  // namespace tolvane
