// The readers of what the world keeps and what clients may hand over, on
// arbitrary bytes: value-serializer text, item strings, stored map blocks and
// stored object records. None may crash or hang, and whatever one of them
// accepts must survive being written and read again unchanged. The first
// byte chooses the reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/objects/stored_object.h"
#include "engine/storage/block_codec.h"
#include "platform/item_stack.h"
#include "platform/serialize.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "saved_forms fuzz: %s\n", what);
    std::abort();
}

void values(const std::string& text) {
    const tolvane::Value v = tolvane::deserialize(text);
    // Written text is stable: reading it and writing again gives it back.
    const std::string written = tolvane::serialize(v);
    if (written.rfind("return ", 0) != 0) fault("written text does not begin with return");
    if (tolvane::serialize(tolvane::deserialize(written)) != written) fault("value text does not round-trip");
}

void item_strings(const std::string& text) {
    const tolvane::ItemStack s = tolvane::ItemStack::parse(text);
    const std::string written = s.to_string();
    if (s.empty() != written.empty()) fault("an empty stack writes text, or a stack writes none");
    if (!s.empty() && !(tolvane::ItemStack::parse(written) == s)) fault("item string does not round-trip");
}

void blocks(std::string_view bytes) {
    const auto decoded = engine::storage::decode_block(bytes);
    if (!decoded) return;
    const auto again = engine::storage::decode_block(engine::storage::encode_block(decoded.value()));
    if (!again) fault("a written block does not read back");
    if (!(again.value() == decoded.value())) fault("a written block reads back different");
}

void object_records(std::string_view bytes) {
    const auto records = engine::objects::deserialize_stored_objects(bytes);
    if (!records) return;
    const std::string written = engine::objects::serialize_stored_objects(*records);
    const auto back = engine::objects::deserialize_stored_objects(written);
    if (!back || *back != *records) fault("object records do not round-trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: values(rest); break;
    case 1: item_strings(rest); break;
    case 2: blocks(rest); break;
    case 3: object_records(rest); break;
    }
    return 0;
}
