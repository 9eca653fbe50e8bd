#pragma once
// A small world for object tests: a map of solid node shapes, a few entity
// kinds that record what happens to them, and a log that keeps its lines.

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/objects/node_collision.h"
#include "engine/objects/object_environment.h"
#include "engine/objects/object_manager.h"

namespace tolvane::testing {
// The object system under test lives in the engine.
using namespace engine::objects;
using engine::block_key;
using engine::block_of;
using engine::BlockPos;
using engine::kBlockSize;

class FakeWorld : public ObjectEnvironment {
public:
    FakeWorld() {
        stone.name = "test:stone";
        slab.name = "test:slab";
        slab.drawtype = DrawType::nodebox;
        slab.node_box = NodeBox{"fixed", {Box{-0.5, -0.5, -0.5, 0.5, 0.0, 0.5}}, {}, {}, {}};
        slab.paramtype2 = ParamType2::facedir;
        air.name = "air";
        air.walkable = false;
    }

    void put(int x, int y, int z, const ItemDef* def, int param2 = 0) { nodes[{x, y, z}] = {def, param2}; }
    // A floor of `def` at height y over x, z in -r..r.
    void floor(int y, const ItemDef* def, int r = 3) {
        for (int x = -r; x <= r; ++x)
            for (int z = -r; z <= r; ++z) put(x, y, z, def);
    }

    bool node_collision_boxes(int x, int y, int z, std::vector<Box>& out) const override {
        if (y < unloaded_below) return false;
        auto it = nodes.find({x, y, z});
        if (it == nodes.end()) return true;   // air
        Node n{it->second.first->name, 0, static_cast<std::uint8_t>(it->second.second)};
        append_node_collision_boxes(it->second.first, n, out);
        return true;
    }
    // Air is 0, a node its definition's address; nothing below the loaded map.
    std::optional<std::uint32_t> node_kind(int x, int y, int z) const override {
        if (y < unloaded_below) return std::nullopt;
        auto it = nodes.find({x, y, z});
        if (it == nodes.end()) return 0;
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(it->second.first) >> 3);
    }
    const EntityDef* entity_def(const std::string& kind) const override {
        auto it = kinds.find(kind);
        return it == kinds.end() ? nullptr : &it->second;
    }
    const ItemDefs* item_defs() const override { return nullptr; }
    void log(LogLevel, const std::string& line) override { lines.push_back(line); }

    template <class E>
    void add_kind(const std::string& name, ObjectProperties props = {}) {
        kinds[name] = EntityDef{name, props, [] { return std::make_unique<E>(); }};
    }

    ItemDef stone, slab, air;
    int unloaded_below = -1000;
    std::map<std::tuple<int, int, int>, std::pair<const ItemDef*, int>> nodes;
    std::map<std::string, EntityDef> kinds;
    std::vector<std::string> lines;
};

// Remembers its activation and hands its text back when saved.
struct RecordingEntity : Entity {
    static inline int alive = 0;
    std::string data;
    double activated_after = -1;
    int steps = 0;
    int punches = 0;
    int rightclicks = 0;
    RecordingEntity() { ++alive; }
    ~RecordingEntity() override { --alive; }
    void on_activate(const std::string& staticdata, double dtime_s) override {
        data = staticdata;
        activated_after = dtime_s;
    }
    void on_step(double) override { ++steps; }
    void on_rightclick(const ObjectRef&) override { ++rightclicks; }
    std::string get_staticdata() override { return data; }
};

// Handles punches itself.
struct PunchableEntity : RecordingEntity {
    void on_punch(const ObjectRef&, double, const ToolCapabilities*, Pos) override { ++punches; }
    bool handles_punch() const override { return true; }
};

}  // namespace tolvane::testing
