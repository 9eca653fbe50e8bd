// Feeds arbitrary text to both of the protocol's decoders. Nothing may
// crash or trip a sanitizer, and whatever decodes must be written back as a
// text that decodes to the same message: what one side writes, the other
// reads as it was meant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/codec.h"

namespace {

template <class Variant>
void check(protocol::Decoded<Variant> (*decode)(std::string_view), std::string_view text) {
    const auto d = decode(text);
    if (d.fault != protocol::Fault::none) return;
    const auto again = decode(protocol::encode(d.message));
    if (again.fault != protocol::Fault::none || !(again.message == d.message)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(protocol::decode_to_server, text);
    check(protocol::decode_to_client, text);
    return 0;
}
