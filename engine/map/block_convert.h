#pragma once
// Between a live map block and the plain record storage serializes
// (storage::BlockData): content ids become names through the record's own
// name table, so a world does not depend on one run's ids.

#include <memory>

#include "engine/item_registry.h"
#include "engine/map/map_block.h"
#include "engine/storage/block_data.h"

namespace engine {

storage::BlockData block_to_data(const MapBlock& block, const ItemRegistry& ids);
// The same into `out`, a record as made by BlockData{} (the periodic save
// makes its records in place: they are large).
void block_to_data(const MapBlock& block, const ItemRegistry& ids, storage::BlockData& out);
// Names without an id get one; ids in the record beyond its name table read
// as "ignore".
std::unique_ptr<MapBlock> block_from_data(BlockPos pos, const storage::BlockData& data, ItemRegistry& ids);

}  // namespace engine
