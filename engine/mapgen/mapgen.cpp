#include "engine/mapgen/mapgen.h"

namespace engine {

namespace {

class EmptyMapgen : public Mapgen {
public:
    const char* kind() const override { return "empty"; }
    void generate(MapBlock&) override {}
    bool runs_hooks() const override { return false; }
};

class FlatMapgen : public Mapgen {
public:
    explicit FlatMapgen(ItemRegistry& ids) : ids_(ids) {}
    const char* kind() const override { return "flat"; }

    void generate(MapBlock& block) override {
        const NodePos minp = first_node(block.pos());
        if (minp.y > -1) return;
        const content_t ground = ground_id();
        if (ground == CONTENT_AIR) return;
        auto& nodes = block.nodes();
        for (int i = 0; i < NODES_PER_BLOCK; ++i) {
            if (minp.y + index_to_local(i).y <= -1) nodes[i].content = ground;
        }
        block.set_modified(true);
    }

private:
    // Looked up at generation time: packages register the alias while loading.
    content_t ground_id() {
        for (const char* name : {"mapgen_stone", "default:stone"}) {
            const tolvane::ItemDef* def = ids_.find_item(name);
            if (def && def->type == tolvane::ItemType::node) return ids_.id_of(def->name);
        }
        return CONTENT_AIR;
    }
    ItemRegistry& ids_;
};

}  // namespace

std::unique_ptr<Mapgen> make_mapgen(const std::string& kind, ItemRegistry& ids, std::uint64_t seed) {
    (void)seed;
    if (kind == "empty") return std::make_unique<EmptyMapgen>();
    if (kind == "flat") return std::make_unique<FlatMapgen>(ids);
    return nullptr;
}

}  // namespace engine
