/*
 * Tests utf8::make_valid, utf8::is_valid and utf8::append on tables of byte strings. For every
 * repair row it also checks that the result is valid, and that is_valid holds for the input
 * exactly when repair leaves it unchanged.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

using namespace lumivane;

namespace {

constexpr const char* FFFD = "\xEF\xBF\xBD";

// Builds count replacement sequences, for rows that expect more than one.
std::string replaced(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += FFFD;
    return out;
}

} // namespace

TEST(Utf8, repair_keeps_well_formed_text_and_replaces_each_maximal_bad_prefix)
{
    struct Case {
        std::string text;
        std::string repaired;
    };
    // The std::string(..., 3) rows keep an embedded NUL, which is well-formed and must survive
    // repair.
    const Case cases[] = {
        { "", "" },
        { "plain ascii", "plain ascii" },
        { "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { std::string("a\0b", 3), std::string("a\0b", 3) },
        { "\x80", replaced(1) },
        { "a\xFF" "b", "a" + replaced(1) + "b" },
        // A sequence cut short is one replacement, whatever follows.
        { "\xE2\x82", replaced(1) },
        { "\xE2\x82" "a\xC3\xA9", replaced(1) + "a\xC3\xA9" },
        { "\xF0\x9F\x98", replaced(1) },
        // Overlong forms, surrogates and code points past U+10FFFF: one for each byte.
        { "\xC0\xAF", replaced(2) },
        { "\xE0\x80\x80", replaced(3) },
        { "\xED\xA0\x80", replaced(3) },
        { "\xF4\x90\x80\x80", replaced(4) },
        { "ok\xC3", "ok" + replaced(1) },
    };
    for (const auto& c : cases) {
        // PrintToString shows the bytes escaped, so the failing row can be identified.
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto repaired = utf8::make_valid(c.text);
        EXPECT_EQ(repaired, c.repaired);
        EXPECT_TRUE(utf8::is_valid(repaired));
        EXPECT_EQ(utf8::is_valid(c.text), repaired == c.text);
    }
}

TEST(Utf8, a_code_point_is_appended_in_its_shortest_form)
{
    struct Case {
        char32_t code_point;
        const char* bytes;
    };
    // The rows sit on each side of the points where the encoded length grows: 0x7F and 0x80, 0x7FF
    // and 0x800, then 0x10000, up to the highest code point, 0x10FFFF.
    const Case cases[] = {
        { 0x41, "A" },
        { 0x7F, "\x7F" },
        { 0x80, "\xC2\x80" },
        { 0xE9, "\xC3\xA9" },
        { 0x7FF, "\xDF\xBF" },
        { 0x800, "\xE0\xA0\x80" },
        { 0x20AC, "\xE2\x82\xAC" },
        { 0xFFFD, FFFD },
        { 0x10000, "\xF0\x90\x80\x80" },
        { 0x1F600, "\xF0\x9F\x98\x80" },
        { 0x10FFFF, "\xF4\x8F\xBF\xBF" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.code_point));
        // Starting from "x" checks that append adds to the end and keeps what is already there.
        std::string out = "x";
        utf8::append(out, c.code_point);
        EXPECT_EQ(out, std::string("x") + c.bytes);
    }
}
