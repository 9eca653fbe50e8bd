// Bytes inside messages are base64 (RFC 4648 with padding).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "protocol/base64.h"

TEST(Base64Test, EncodesAsTheStandardSaysAndReadsItBack) {
    // RFC 4648, section 10, and bytes that use the last letters of the alphabet.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
        {std::string("\0\0", 2), "AAA="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(protocol::base64_encode(bytes), text);
        EXPECT_EQ(protocol::base64_decode(text), bytes) << text;
    }
}

TEST(Base64Test, RefusesWhatIsNotPaddedBase64) {
    for (const char* text : {"Zg", "Zg=", "Z===", "====", "Zm9v!A==", "Zg==Zg==", "Zm=v", "Zm9v\n"})
        EXPECT_FALSE(protocol::base64_decode(text).has_value()) << text;
}
