// Clearing the objects of blocks that live only in the database.

#include <string>

#include "engine/storage/block_codec.h"
#include "engine/storage/world_store.h"

namespace engine::storage {

namespace {

// Blocks per transaction: large enough that the commits do not dominate, small
// enough that one batch of blobs stays a few megabytes at most.
constexpr std::size_t kClearBatchBlocks = 64;

std::string block_name(BlockPos p) {
    return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
}

}  // namespace

Result<WorldStore::ClearedObjects> WorldStore::clear_stored_objects(const std::function<bool(BlockPos)>& skip) {
    // Everything queued reaches the database first: afterwards the database
    // is the only copy of every unloaded block, and no older round can be
    // retried over the rewritten blocks.
    if (Result<void> flushed = save_and_wait(); !flushed)
        return Error{"saving before clearing objects failed: " + flushed.error().message};
    // Reads under way may give blocks with the objects cleared below.
    forget_reads();
    auto listed = db_->list_blocks();
    if (!listed) return listed.error();

    ClearedObjects done;
    WriteBatch batch;
    std::size_t batch_objects = 0;
    auto commit = [&]() -> Result<void> {
        if (batch.blocks.empty()) return {};
        const std::size_t blocks = batch.blocks.size();
        saver_->submit(std::exchange(batch, WriteBatch{}));
        Result<void> st = saver_->flush();
        if (!st) return st;
        done.blocks += blocks;
        done.objects += batch_objects;
        batch_objects = 0;
        return {};
    };
    for (const BlockPos pos : listed.value()) {
        if ((skip && skip(pos)) || is_corrupt(pos)) continue;
        auto blob = db_->load_block(pos);
        if (!blob) return Error{"reading map block " + block_name(pos) + ": " + blob.error().message};
        if (!blob.value()) continue;   // deleted meanwhile
        auto decoded = decode_block(*blob.value());
        if (!decoded) {
            // A damaged block is left as it is for the operator, as on loading.
            if (corrupt_.insert(block_key(pos)).second && log_)
                log_(LogLevel::error, "Map block " + block_name(pos) + " is damaged (" + decoded.error().message +
                                          "); its objects are not cleared and it is left unchanged");
            continue;
        }
        BlockData& data = decoded.value();
        if (data.objects.empty()) continue;
        batch_objects += data.objects.size();
        data.objects.clear();
        batch.blocks.emplace_back(pos, encode_block(data));
        if (batch.blocks.size() >= kClearBatchBlocks)
            if (Result<void> st = commit(); !st) return st.error();
    }
    if (Result<void> st = commit(); !st) return st.error();
    return done;
}

}  // namespace engine::storage
