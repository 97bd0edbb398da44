/*
 * Checks the helpers that hand a token to a web page: the form encoding of a value, the URL that
 * carries it as the accessToken query parameter, and reading the token from a JSON reply body. A
 * missing or null token there is no error, but any other shape is.
 */
#include "auth/handoff_token.h"

#include <gtest/gtest.h>

using namespace lumivane::auth;

TEST(HandoffToken, form_encoding_keeps_only_the_safe_set)
{
    EXPECT_EQ(form_encode("aZ09*-._"), "aZ09*-._");
    EXPECT_EQ(form_encode("a b"), "a+b");
    // The safe set is letters, digits and *-._ only, so '~' and the other marks become %XX with
    // upper-case hex, and a space becomes '+'.
    EXPECT_EQ(form_encode("x=y&z+/~"), "x%3Dy%26z%2B%2F%7E");
    EXPECT_EQ(form_encode("\xc3\xa9"), "%C3%A9");
}

TEST(HandoffToken, token_goes_into_the_query_before_the_fragment)
{
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        { "https://www.example.com/en/pricing", "https://www.example.com/en/pricing?accessToken=t+k%2F1" },
        { "https://www.example.com/en/pricing?plan=pro&x=1",
            "https://www.example.com/en/pricing?plan=pro&x=1&accessToken=t+k%2F1" },
        { "https://www.example.com/en/help#billing", "https://www.example.com/en/help?accessToken=t+k%2F1#billing" },
        { "https://www.example.com/en/help?a=1#top?x", "https://www.example.com/en/help?a=1&accessToken=t+k%2F1#top?x" },
        { "https://www.example.com/?", "https://www.example.com/?accessToken=t+k%2F1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(with_access_token(c.url, "t k/1"), c.expected);
    }
}

TEST(HandoffToken, reply_body_gives_the_token_or_a_decoding_failure)
{
    auto token = read_handoff_body(R"({"accessToken":"abc","other":[1]})");
    ASSERT_FALSE(token.is_error());
    EXPECT_EQ(token.value(), std::optional<std::string>("abc"));

    for (const char* empty : { R"({})", R"({"accessToken":null})" }) {
        SCOPED_TRACE(empty);
        auto none = read_handoff_body(empty);
        ASSERT_FALSE(none.is_error());
        EXPECT_EQ(none.value(), std::nullopt);
    }
    using namespace std::string_literals;
    // An empty body, a duplicate key, bytes after the object and a NUL byte all fail alike.
    for (std::string bad : { ""s, "<html>"s, R"({"accessToken":5})"s, R"({"accessToken":"a","accessToken":"b"})"s, "[]"s,
             R"({"accessToken":"a"} x)"s, "{\"accessToken\":\"a\"}\0x"s }) {
        SCOPED_TRACE(bad);
        auto failed = read_handoff_body(bad);
        ASSERT_TRUE(failed.is_error());
        EXPECT_EQ(failed.error().message(), "error decoding response body");
    }
}
