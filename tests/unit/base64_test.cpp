#include "core/base64.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

using lumivane::decode_base64;

namespace {

using Bytes = std::vector<std::uint8_t>;

// libsodium's encoder, an independent implementation of the same RFC, as the reference.
std::string encoded(const Bytes& bytes)
{
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // its terminating NUL
    return text;
}

} // namespace

TEST(Base64, every_length_and_every_byte_value_round_trips)
{
    Bytes bytes;
    std::uint32_t seed = 11;
    for (size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        auto decoded = decode_base64(encoded(bytes));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
        seed = seed * 1103515245 + 12345;
        bytes.push_back(length < 256 ? static_cast<std::uint8_t>(length) : static_cast<std::uint8_t>(seed >> 24));
    }
}

TEST(Base64, text_outside_the_strict_form_is_refused)
{
    struct Case {
        const char* rule;
        std::string text;
        std::optional<Bytes> expected;
    };
    const std::vector<Case> cases = {
        { "empty", "", Bytes {} },
        { "one byte", "/w==", Bytes { 0xff } },
        { "two bytes", "AP8=", Bytes { 0x00, 0xff } },
        { "three bytes", "+/+/", Bytes { 0xfb, 0xff, 0xbf } },
        { "padding missing", "/w", std::nullopt },
        { "one padding character of two missing", "/w=", std::nullopt },
        { "too much padding", "/===", std::nullopt },
        { "only padding", "====", std::nullopt },
        { "padding inside", "/w==AAAA", std::nullopt },
        { "padding in the middle of a group", "A=AA", std::nullopt },
        { "unused bits set before two padding characters", "/x==", std::nullopt },
        { "unused bits set before one padding character", "AP9=", std::nullopt },
        { "the URL-safe alphabet", "-_-_", std::nullopt },
        { "a blank", "AP8 ", std::nullopt },
        { "a line break", "AAAA\nAAAA", std::nullopt },
        { "a NUL", std::string("AA\0A", 4), std::nullopt },
        { "a byte above 127", "AA\xc3\xa9", std::nullopt },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        EXPECT_EQ(decode_base64(test_case.text), test_case.expected);
    }
}
