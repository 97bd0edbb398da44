/*
 * Checks is_valid_header_value against its rule, first on sample values and then on every single
 * byte.
 */
#include "http/headers.h"

#include <gtest/gtest.h>

using namespace lumivane::http;
using namespace std::string_literals;

TEST(Headers, a_value_may_hold_any_byte_but_control_characters_other_than_tab)
{
    struct Case {
        std::string value;
        bool valid;
    };
    const Case cases[] = {
        { "", true },
        { "text/html; charset=utf-8", true },
        { "a\tb", true },
        { " ~", true },
        { "\x80\xC3\xA9\xFF", true },
        { "a\rb", false },
        { "a\nb", false },
        { "\x1F", false },
        { "ok\x7F", false },
        { "a\0b"s, false },
        { "\x01valid after", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        EXPECT_EQ(is_valid_header_value(c.value), c.valid);
    }
    // Every byte on its own, against the rule.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        std::string value(1, static_cast<char>(byte));
        // Valid bytes are tab and 0x20 up to 0xFF except DEL (0x7F), so bytes from 0x80 pass, and
        // one bad byte anywhere fails the whole value.
        EXPECT_EQ(is_valid_header_value(value), byte == 0x09 || (byte >= 0x20 && byte != 0x7F));
    }
}
