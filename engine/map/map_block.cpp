#include "engine/map/map_block.h"

namespace engine {

tolvane::NodeMeta* MapBlock::find_meta(int index) const {
    auto it = meta_.find(static_cast<std::uint16_t>(index));
    return it == meta_.end() ? nullptr : it->second.get();
}

tolvane::NodeMeta* MapBlock::meta(int index, const tolvane::ItemDefs* defs) {
    auto& slot = meta_[static_cast<std::uint16_t>(index)];
    if (!slot) {
        slot = std::make_unique<tolvane::NodeMeta>(defs);
        modified_ = true;
    }
    return slot.get();
}

void MapBlock::remove_meta(int index) {
    if (meta_.erase(static_cast<std::uint16_t>(index))) modified_ = true;
}

}  // namespace engine
