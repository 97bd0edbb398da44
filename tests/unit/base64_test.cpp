/*
 * Checks the strict Base64 decoder in two forms: the one-shot decode_base64 and the incremental
 * Base64Decoder, which takes any number of append calls and then finish. A shared table of
 * strict-form cases feeds both, so the whole-text answer and the answer for every way of cutting
 * the text must agree. libsodium's encoder produces valid reference input, and round trips cover
 * every length from 0 to 300.
 */
#include "core/base64.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

using lumivane::Base64Decoder;
using lumivane::decode_base64;

namespace {

using Bytes = std::vector<std::uint8_t>;

// libsodium's encoder, an independent implementation of the same RFC, as the reference.
std::string encoded(const Bytes& bytes)
{
    // sodium_base64_encoded_len counts a terminating NUL, so the buffer is one byte longer than
    // the text and the pop_back below trims it.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // its terminating NUL
    return text;
}

// One strict-form rule: the input text and the decoder's answer, where std::nullopt means the text
// must be refused.
struct StrictCase {
    const char* rule;
    std::string text;
    std::optional<Bytes> expected;
};

const std::vector<StrictCase>& strict_form_cases()
{
    static const std::vector<StrictCase> cases = {
        { "empty", "", Bytes {} },
        { "one byte", "/w==", Bytes { 0xff } },
        { "two bytes", "AP8=", Bytes { 0x00, 0xff } },
        { "three bytes", "+/+/", Bytes { 0xfb, 0xff, 0xbf } },
        { "two groups", "AAAA/w==", Bytes { 0x00, 0x00, 0x00, 0xff } },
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
    return cases;
}

// Feeds text to one decoder split at the given offsets, which must be non-decreasing and within
// the text. Equal neighbouring offsets produce empty pieces, so empty appends are exercised too.
// The tail after the last cut is always appended before finish.
std::optional<Bytes> decoded_in_pieces(std::string_view text, const std::vector<size_t>& cuts)
{
    Base64Decoder decoder;
    size_t at = 0;
    for (size_t cut : cuts) {
        decoder.append(text.substr(at, cut - at));
        at = cut;
    }
    decoder.append(text.substr(at));
    return std::move(decoder).finish();
}

} // namespace

TEST(Base64, every_length_and_every_byte_value_round_trips)
{
    Bytes bytes;
    std::uint32_t seed = 11;
    // Each pass decodes the bytes built so far and then appends one, so the lengths checked run 0
    // through 300.
    for (size_t length = 0; length <= 300; ++length) {
        SCOPED_TRACE(length);
        auto decoded = decode_base64(encoded(bytes));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, bytes);
        // Unsigned arithmetic wraps modulo 2^32. For lengths below 256 the appended byte equals
        // the length, so by length 256 each byte value has appeared once. After that the high byte
        // of this sequence supplies varied values.
        seed = seed * 1103515245 + 12345;
        bytes.push_back(length < 256 ? static_cast<std::uint8_t>(length) : static_cast<std::uint8_t>(seed >> 24));
    }
}

TEST(Base64, text_outside_the_strict_form_is_refused)
{
    for (const auto& test_case : strict_form_cases()) {
        SCOPED_TRACE(test_case.rule);
        EXPECT_EQ(decode_base64(test_case.text), test_case.expected);
    }
}

// A page sends its text in parts whose borders fall anywhere, padding and stray characters
// included: however it is cut, the answer is that of the whole text.
TEST(Base64, a_text_decoded_in_pieces_gives_what_the_whole_text_gives)
{
    for (const auto& test_case : strict_form_cases()) {
        SCOPED_TRACE(test_case.rule);
        const std::string& text = test_case.text;
        EXPECT_EQ(decoded_in_pieces(text, {}), test_case.expected);
        // Tries every pair of cut positions, including cuts at 0 and at the end, so padding and
        // stray characters can land alone, at a border, or split across pieces.
        for (size_t first = 0; first <= text.size(); ++first) {
            for (size_t second = first; second <= text.size(); ++second)
                EXPECT_EQ(decoded_in_pieces(text, { first, second }), test_case.expected) << "cut at " << first << ", " << second;
        }
    }

    Bytes bytes;
    for (size_t i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
    // 1000 bytes encode to 334 groups, which is 1336 characters. Because 1000 mod 3 is 1, the last
    // group ends in "==".
    const std::string text = encoded(bytes);
    // Size 1332 leaves the final four-character group alone in its last piece; 768 and 1332
    // exercise large pieces.
    for (size_t piece : { 1, 2, 3, 4, 5, 7, 768, 1332 }) {
        SCOPED_TRACE(piece);
        std::vector<size_t> cuts;
        for (size_t cut = piece; cut < text.size(); cut += piece)
            cuts.push_back(cut);
        EXPECT_EQ(decoded_in_pieces(text, cuts), bytes);
        // Text after the padding, in a part of its own or not, spoils the whole.
        EXPECT_EQ(decoded_in_pieces(text + "AAAA", cuts), std::nullopt);
        // Dropping the final character leaves the last group as "xx=", which is one padding
        // character short, so it must be refused.
        EXPECT_EQ(decoded_in_pieces(text.substr(0, text.size() - 1), cuts), std::nullopt);
    }
}
