// The account-file reader on arbitrary bytes: it either refuses with its
// "Invalid line" message or gives a table that survives a write and a read
// unchanged. The input taken as one player name must survive the name
// encoding too.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builtin/game/auth.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "auth_file fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    tolvane::AuthFileParse first = tolvane::parse_auth_file(text);
    if (!first.table) {
        if (first.error.rfind("Invalid line in auth.txt: \"", 0) != 0) fault("unexpected error text");
    } else {
        const std::string written = tolvane::serialize_auth_file(*first.table);
        tolvane::AuthFileParse second = tolvane::parse_auth_file(written);
        if (!second.table) fault("a written file does not read back");
        if (*second.table != *first.table) fault("a written file reads back different");
        if (tolvane::serialize_auth_file(*second.table).size() != written.size()) fault("unstable size");
    }

    if (!text.empty()) {
        tolvane::AuthTable one;
        one[text] = tolvane::AuthEntry{"", {"interact"}, 1};
        tolvane::AuthFileParse back = tolvane::parse_auth_file(tolvane::serialize_auth_file(one));
        if (!back.table || *back.table != one) fault("a name does not survive the encoding");
    }

    // Privilege text: every name it gives is trimmed, non-empty and free of the delimiter.
    for (const auto& name : tolvane::string_to_privs(text, ",")) {
        if (name.empty() || name.find(',') != std::string::npos) fault("bad privilege name");
        if (name.front() == ' ' || name.back() == ' ') fault("untrimmed privilege name");
    }
    return 0;
}
