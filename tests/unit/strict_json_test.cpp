/*
 * Tests the two JSON readers. parse_strict_json refuses any repeated key at any depth, a NUL byte,
 * and any text after the one value. parse_json_with_single_members refuses only the named
 * top-level keys when they repeat; for every other repeated key, a later value replaces the
 * earlier one. Where a test pins an error text it compares the whole text; otherwise it only
 * checks that the text is non-empty.
 */
#include "core/strict_json.h"

#include <gtest/gtest.h>

using namespace lumivane;

TEST(StrictJson, reads_one_value_keeping_member_order)
{
    auto parsed = parse_strict_json(" \n{\"b\": 1, \"a\": [true, null, \"x\", {\"c\": 2.5}], \"e\": {}}\t");
    ASSERT_FALSE(parsed.is_error()) << parsed.error().message();
    // dump() gives the compact text. "b" staying ahead of "a" shows that members keep the order
    // they were read in and are not sorted.
    EXPECT_EQ(parsed.value().dump(), R"({"b":1,"a":[true,null,"x",{"c":2.5}],"e":{}})");
    EXPECT_EQ(parse_strict_json("\"only\"").value(), "only");
}

TEST(StrictJson, refuses_repeated_keys_at_any_depth_and_text_after_the_value)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* error; // nullptr: any syntax error
    };
    // The s literals keep the NUL byte and what follows it in the std::string, where a plain char
    // pointer would end the text there. {"a":1} is seven characters, so the NUL is at column 8;
    // after "[1,\n" the line " 2]" has three, so the NUL is at column 4.
    const Case cases[] = {
        // The reader would take a NUL byte for the end of the text and read no further.
        { "{\"a\":1}\0{\"a\":2}"s, "syntax error at line 1, column 8: unexpected NUL byte" },
        { "[1,\n 2]\0"s, "syntax error at line 2, column 4: unexpected NUL byte" },
        { R"({"uuid":"a","uuid":"b"})", "duplicate field `uuid`" },
        { R"([{"x":{"k":1,"k":2}}])", "duplicate field `k`" },
        { R"({"a":1} {"b":2})", nullptr },
        { R"({"a":1}x)", nullptr },
        { "", nullptr },
        { "<html>", nullptr },
        { R"({"a":})", nullptr },
    };
    for (const auto& c : cases) {
        auto parsed = parse_strict_json(c.text);
        ASSERT_TRUE(parsed.is_error()) << c.text;
        if (c.error)
            EXPECT_EQ(parsed.error().message(), c.error);
        else
            EXPECT_FALSE(parsed.error().message().empty());
    }
    // The same key in sibling objects is fine.
    EXPECT_FALSE(parse_strict_json(R"([{"k":1},{"k":2}])").is_error());
}

TEST(StrictJson, a_reply_reader_refuses_only_its_named_top_level_members_twice)
{
    struct Case {
        const char* text;
        const char* named;
        const char* read; // the value's compact text, or the error
    };
    // In {"uuid":"a","x":1,"y":0,"x":2} with only uuid named, the second x replaces 1 with 2, but
    // x stays ahead of y. Nested objects, and objects in arrays, take last values the same way,
    // even under a key called uuid.
    const Case cases[] = {
        { R"({"uuid":"a","uuid":"b"})", "uuid", "duplicate field `uuid`" },
        { R"({"documents":[],"x":1,"documents":[]})", "documents", "duplicate field `documents`" },
        // Any other repeated key keeps its first place and takes its last value.
        { R"({"uuid":"a","x":1,"y":0,"x":2})", "uuid", R"({"uuid":"a","x":2,"y":0})" },
        { R"({"documents":[{"k":1,"j":3,"k":{"k":0,"k":4}}]})", "documents", R"({"documents":[{"k":{"k":4},"j":3}]})" },
        { R"({"meta":{"uuid":1,"uuid":2},"uuid":"a"})", "uuid", R"({"meta":{"uuid":2},"uuid":"a"})" },
        { R"([{"uuid":1,"uuid":2}])", "uuid", R"([{"uuid":2}])" },
        { R"({"uuid":"a"} x)", "uuid", "parse error at line 1, column 14: syntax error while parsing value - invalid literal; last read: '\"a\"} x'; expected end of input" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_json_with_single_members(c.text, { c.named });
        EXPECT_EQ(parsed.is_error() ? parsed.error().message() : parsed.value().dump(), c.read);
    }
}
