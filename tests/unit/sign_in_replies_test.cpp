/*
 * Pins down the pure helpers that turn the sign-in service's replies into what the page sees. They
 * cover the JSON form of an outcome, the subscription flag in a login reply, the validation
 * message in a 422 reply and the failure text for each request kind and HTTP status. Both body
 * readers accept a single top-level object only, with optional surrounding whitespace. Trailing
 * bytes, non-JSON, wrong value types or a repeated copy of a key they read make the body
 * unreadable. Duplicates of keys they never read are tolerated.
 */
#include "auth/sign_in_replies.h"

#include <gtest/gtest.h>

using namespace lumivane::auth;

TEST(AuthOutcome, compact_json_keeps_its_key_order)
{
    // The expected strings fix the key order as ok, message, isSubscribed, which is not
    // alphabetical, so the outcome's JSON must keep that insertion order.
    EXPECT_EQ(to_json(auth_success(true)).dump(), R"({"ok":true,"message":null,"isSubscribed":true})");
    EXPECT_EQ(to_json(auth_failure("Invalid credentials.")).dump(),
        R"({"ok":false,"message":"Invalid credentials.","isSubscribed":false})");
    // An empty failure message stays an empty string, distinct from the null a success carries.
    EXPECT_EQ(to_json(auth_failure("")).dump(), R"({"ok":false,"message":"","isSubscribed":false})");
}

TEST(LoginBody, reads_is_subscribed_or_false)
{
    struct Case {
        const char* body;
        bool expected;
    };
    // Only a literal JSON true at top level yields true. Null, strings, numbers, arrays, a nested
    // flag, trailing text or a second object all read false, and so does a repeated isSubscribed
    // key.
    const Case cases[] = {
        { R"({"isSubscribed":true})", true },
        { R"(  {"isSubscribed":true,"plan":{"name":"pro"},"x":[1,2]}  )", true },
        { R"({"isSubscribed":false})", false },
        { R"({})", false },
        { R"({"isSubscribed":null})", false },
        { R"({"isSubscribed":"true"})", false },
        { R"({"isSubscribed":1})", false },
        { R"({"isSubscribed":true,"isSubscribed":true})", false },
        { R"({"other":1,"other":2,"isSubscribed":true})", true },
        { R"({"isSubscribed":true} trailing)", false },
        { R"({"isSubscribed":true}{})", false },
        { "<html>ok</html>", false },
        { "", false },
        { R"({"isSubscribed":tru)", false },
        { R"([true])", false },
        { R"({"nested":{"isSubscribed":true}})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_login_body(c.body), c.expected);
    }
    // Text after a NUL byte is text after the object too.
    using namespace std::string_literals;
    // The std::string literal keeps the embedded NUL in the length; a plain C string would stop
    // there and hide the bytes after it.
    EXPECT_FALSE(read_login_body("{\"isSubscribed\":true}\0{}"s));
    EXPECT_EQ(read_validation_message("{\"message\":\"No.\"}\0junk"s), std::nullopt);
}

TEST(ValidationBody, picks_the_first_field_message_else_the_overall_one)
{
    struct Case {
        const char* body;
        std::optional<std::string> expected;
    };
    // Only the first key under errors is looked at, and its list's first string wins even when
    // empty. An empty or missing errors object falls back to message. A wrongly typed message,
    // field or list entry, an array for errors, or a repeated message or errors key gives nothing
    // at all.
    const Case cases[] = {
        { R"({"message":"Overall","errors":{"email":["Bad address."]}})", "Bad address." },
        { R"({"message":"Overall","errors":{"email":[]}})", "Overall" },
        // An empty first list does not look at later fields.
        { R"({"message":"Overall","errors":{"email":[],"password":["Too short."]}})", "Overall" },
        { R"({"errors":{"password":["First."],"email":["Second."]}})", "First." },
        { R"({"errors":{}})", std::nullopt },
        { R"({"message":"","errors":null})", "" },
        { R"({"errors":{"email":[""]},"message":"Overall"})", "" },
        { R"({"message":null})", std::nullopt },
        { "<html>422</html>", std::nullopt },
        { R"({"message":5})", std::nullopt },
        { R"({"message":"x","errors":{"email":"not a list"}})", std::nullopt },
        { R"({"message":"x","errors":{"email":[1]}})", std::nullopt },
        { R"({"message":"x","errors":[["a"]]})", std::nullopt },
        { R"({"message":"a","message":"b"})", std::nullopt },
        { R"({"errors":{"e":["a"]},"errors":{"e":["b"]}})", std::nullopt },
        { R"({"message":"kept","extra":1,"extra":2})", "kept" },
        { R"("just a string")", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_validation_message(c.body), c.expected);
    }
}

TEST(SignInLadder, every_status_has_its_text)
{
    struct Case {
        SignInRequest request;
        long status;
        const char* body;
        const char* expected;
    };
    // 419 and 429 give one fixed text for every request kind. 422 uses the body's validation
    // message when one reads, else a per-kind default. Any other status, including 201, 204 and a
    // 500 whose body has a message, fails with the status number, worded differently for the
    // send-code request.
    const Case cases[] = {
        { SignInRequest::Password, 419, "", "Session expired. Please try again." },
        { SignInRequest::SendCode, 419, "", "Session expired. Please try again." },
        { SignInRequest::Password, 422, "{}", "Invalid credentials." },
        { SignInRequest::Code, 422, "not json", "That code is invalid or has expired." },
        { SignInRequest::SendCode, 422, R"({"errors":{}})", "Enter a valid email address." },
        { SignInRequest::Code, 422, R"({"errors":{"code":["Wrong code."]}})", "Wrong code." },
        { SignInRequest::Password, 429, "", "Too many attempts. Please wait a moment and try again." },
        { SignInRequest::Code, 429, "", "Too many attempts. Please wait a moment and try again." },
        { SignInRequest::Password, 201, "", "Sign-in failed (HTTP 201)." },
        { SignInRequest::Code, 204, "", "Sign-in failed (HTTP 204)." },
        { SignInRequest::Password, 500, R"({"message":"ignored"})", "Sign-in failed (HTTP 500)." },
        { SignInRequest::SendCode, 503, "", "Could not send the code (HTTP 503)." },
        { SignInRequest::SendCode, 302, "", "Could not send the code (HTTP 302)." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        EXPECT_EQ(failure_for_status(c.request, c.status, c.body), c.expected);
    }
    // A network failure is the transport's own text behind a fixed prefix.
    EXPECT_EQ(network_error("Couldn't connect to server"), "Network error: Couldn't connect to server");
}
