/*
 * Checks unicode::to_lower against a table of whole strings, each row carrying a rule label that
 * SCOPED_TRACE prints when that row fails. The rows cover mappings that depend on context (the
 * final sigma), mappings that change the byte length, and text that must pass through unchanged.
 */
#include "core/unicode_case.h"

#include <gtest/gtest.h>

using namespace lumivane;

TEST(UnicodeCase, lower_case_is_the_full_mapping_of_the_whole_string)
{
    struct Case {
        const char* rule;
        const char* text;
        const char* lower;
    };
    const Case cases[] = {
        { "ASCII", "Scan.PDF", "scan.pdf" },
        { "Latin-1 letters", "\xC3\x84RGER.PDF", "\xC3\xA4rger.pdf" },
        { "dotted capital I becomes i and a combining dot", "\xC4\xB0.PDF", "i\xCC\x87.pdf" },
        { "a final sigma becomes the final form", "\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82" },
        { "a sigma inside a word does not", "\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF" },
        { "Kelvin sign folds to ASCII", "\xE2\x84\xAA", "k" },
        { "capital sharp s", "\xE1\xBA\x9E", "\xC3\x9F" },
        { "CJK and digits unchanged", "\xE6\x96\x87\xE6\x9B\xB8 2.pdf", "\xE6\x96\x87\xE6\x9B\xB8 2.pdf" },
        { "empty", "", "" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        // Whole output strings are compared, so a mapping that lengthens or shortens the text is
        // checked byte for byte.
        EXPECT_EQ(unicode::to_lower(test_case.text), test_case.lower);
    }
}
