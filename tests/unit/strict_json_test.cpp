#include "core/strict_json.h"

#include <gtest/gtest.h>

using namespace lumivane;

TEST(StrictJson, reads_one_value_keeping_member_order)
{
    auto parsed = parse_strict_json(" \n{\"b\": 1, \"a\": [true, null, \"x\", {\"c\": 2.5}], \"e\": {}}\t");
    ASSERT_FALSE(parsed.is_error()) << parsed.error().message();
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
