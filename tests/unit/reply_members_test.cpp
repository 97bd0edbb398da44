/*
 * Checks read_watched_members: it keeps only the watched top-level members of a reply body's
 * single JSON object and flags a watched key given twice at the top. Any other body yields no
 * value.
 */
#include "auth/reply_members.h"

#include <gtest/gtest.h>

using namespace lumivane::auth;
using namespace std::string_literals;

TEST(ReplyMembers, only_the_watched_members_are_kept_in_their_order)
{
    // Body order is kept, b before a, though the list names a first. The a nested in c is not
    // taken, and a null value still counts.
    auto members = read_watched_members(R"( {"b":{"x":[1,2]},"zz":"drop","a":null,"c":[{"a":1}]} )", { "a", "b" });
    ASSERT_TRUE(members.has_value());
    EXPECT_FALSE(members->repeats_watched);
    EXPECT_EQ(members->object.dump(), R"({"b":{"x":[1,2]},"a":null})");
}

TEST(ReplyMembers, a_watched_key_given_twice_at_the_top_is_a_repeat_and_no_other_is)
{
    struct Case {
        const char* body;
        bool repeats;
    };
    // Only top-level watched keys can repeat. An unwatched key given twice, or a watched key given
    // twice inside a nested object, is no repeat.
    const Case cases[] = {
        { R"({"a":1,"a":2})", true },
        { R"({"b":1,"x":0,"b":1})", true },
        { R"({"a":1,"b":2})", false },
        { R"({"x":1,"x":2})", false },
        { R"({"a":{"a":1,"a":2}})", false },
        { R"({"c":{"a":1},"a":2})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto members = read_watched_members(c.body, { "a", "b" });
        ASSERT_TRUE(members.has_value());
        EXPECT_EQ(members->repeats_watched, c.repeats);
    }
}

TEST(ReplyMembers, no_json_object_reads_as_nothing)
{
    // Broken text, text after the value, an unwatched member that is not valid JSON, other
    // top-level values and a NUL byte, also after a complete object.
    const std::string bodies[] = { "", "{", R"({"a":1} x)", R"({"a":1}{})", R"({"x":[1,}, "a":1})", R"({"x":tru})", "[]",
        R"("a")", "null", "{\"a\":1}\0"s, "{\"a\":\"\0\"}"s };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(read_watched_members(body, { "a" }).has_value());
    }
}
