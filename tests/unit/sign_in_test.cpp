/*
 * Drives the three sign-in requests (password, code and asking for a code) against a scripted
 * local server through an HTTP session with a real cookie jar. Each post needs an XSRF token
 * cookie. When the jar lacks one, a GET of the "/en" page comes first, and if that sets none,
 * nothing is posted. The ladder tests map each final reply to the outcome the page sees and check
 * that the cookie file is written only when a sign-in succeeds. The byte-level test fixes header
 * order, header values and the JSON body of each post.
 */
#include "auth/sign_in.h"
#include "support/session_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace lumivane;
using namespace lumivane::auth;
using test_support::ScriptedReply;
using test_support::SessionApp;
using Names = std::vector<std::string>;

namespace {

// The token value is percent-encoded; the post's X-XSRF-TOKEN header carries it decoded, so
// "tok%3D" goes out as "tok=".
constexpr const char* TOKEN_COOKIE = "XSRF-TOKEN=tok%3D; Path=/";
// Unlike the token cookie this one carries Max-Age, which is why it alone appears among the saved
// cookies after a success.
constexpr const char* SESSION_COOKIE = "lumivane_session=signed-in; Path=/; Max-Age=3600; HttpOnly";

ScriptedReply dropped_reply(int status, std::string body)
{
    auto reply = ScriptedReply::json(status, std::move(body));
    // The status line and headers arrive but the body breaks off partway, which the rungs below
    // expect to read as an unreadable body.
    reply.drop_mid_body = true;
    return reply;
}

// One row of a command's ladder: the service's final reply and what the page is told.
// `message` nothing: a success.
struct Rung {
    // Shown through SCOPED_TRACE so a failing rung names itself.
    const char* situation;
    ScriptedReply reply;
    std::optional<std::string> message;
    // The is_subscribed the outcome must carry; false for every failure.
    bool subscribed { false };
};

using Attempt = std::function<AuthOutcome(HttpSession&)>;

// Runs each rung against a fresh session that already holds a token, and checks the
// outcome and that the jar is saved on success only.
void climb(const char* path, const std::vector<Rung>& ladder, const Attempt& attempt)
{
    // Each rung gets a new fixture, so cookies and files from one rung never carry into the next.
    for (const auto& rung : ladder) {
        SCOPED_TRACE(rung.situation);
        SessionApp fixture;
        fixture.give_cookie(TOKEN_COOKIE);
        auto reply = rung.reply;
        // Every reply, failures included, sets the session cookie, so an absent cookie file on
        // failure shows the jar is saved on success only, not whenever a cookie arrives.
        fixture.server().reply(path, std::move(reply.header("Set-Cookie", SESSION_COOKIE)));

        auto outcome = attempt(fixture.session());
        EXPECT_EQ(outcome.ok, !rung.message);
        // A message ending in "..." is matched as a prefix: the three dots are cut off and the
        // outcome's message must start with what remains.
        if (rung.message && rung.message->ends_with("...")) {
            ASSERT_TRUE(outcome.message);
            EXPECT_TRUE(outcome.message->starts_with(rung.message->substr(0, rung.message->size() - 3))) << *outcome.message;
        } else {
            EXPECT_EQ(outcome.message, rung.message);
        }
        EXPECT_EQ(outcome.is_subscribed, rung.subscribed);
        // Exactly one post to the path, with no retry whatever the status.
        EXPECT_EQ(fixture.server().requests_to(path).size(), 1u);
        if (outcome.ok) {
            // The token cookie has no expiry: it lives for the run only.
            EXPECT_EQ(fixture.saved_cookies(), (std::vector<std::string> { "lumivane_session=signed-in" }));
        } else {
            // On failure the cookie file must not exist at all, not merely be empty.
            EXPECT_FALSE(std::filesystem::exists(fixture.cookie_file()));
        }
    }
}

// The rows that the two sign-ins share; the 422 default differs.
std::vector<Rung> sign_in_ladder(const char* default_422, const char* field)
{
    // For field "email" this builds {"message":"Overall","errors":{"email":["From the field."]}},
    // so the field's message must win over the overall one.
    const std::string errors = std::string(R"({"message":"Overall","errors":{")") + field + R"(":["From the field."]}})";
    // A 200 succeeds whatever its body and takes the flag only from a readable body; 201 and 204
    // fail even with a subscribed body, an empty 422 message is passed on as is, and Retry-After
    // does not change the 429 text.
    return {
        { "200 subscribed, further keys", ScriptedReply::json(200, R"({"isSubscribed":true,"plan":{"id":1},"x":[]})"), std::nullopt, true },
        { "200 empty object", ScriptedReply::json(200, "{}"), std::nullopt, false },
        { "200 isSubscribed null", ScriptedReply::json(200, R"({"isSubscribed":null})"), std::nullopt, false },
        { "200 not JSON", ScriptedReply::text(200, "<html>welcome</html>"), std::nullopt, false },
        { "201", ScriptedReply::json(201, R"({"isSubscribed":true})"), "Sign-in failed (HTTP 201)." },
        { "204", ScriptedReply::text(204), "Sign-in failed (HTTP 204)." },
        { "419", ScriptedReply::json(419, R"({"message":"CSRF token mismatch."})"), "Session expired. Please try again." },
        { "422 field message wins", ScriptedReply::json(422, errors), "From the field." },
        { "422 empty first list", ScriptedReply::json(422, R"({"message":"Overall","errors":{"email":[]}})"), "Overall" },
        { "422 empty errors, no message", ScriptedReply::json(422, R"({"errors":{}})"), default_422 },
        { "422 HTML", ScriptedReply::text(422, "<html>invalid</html>"), default_422 },
        { "422 empty message", ScriptedReply::json(422, R"({"message":""})"), "" },
        { "429", ScriptedReply::json(429, "{}").header("Retry-After", "60"), "Too many attempts. Please wait a moment and try again." },
        { "500", ScriptedReply::json(500, R"({"message":"ignored"})"), "Sign-in failed (HTTP 500)." },
        // The head decides: a body that breaks off reads as one that says nothing.
        { "200 cut short", dropped_reply(200, R"({"isSubscribed":true})"), std::nullopt, false },
        { "422 cut short", dropped_reply(422, R"({"message":"Overall"})"), default_422 },
    };
}

// This fixture is given no token, so its tests see the priming path.
class SignInTest : public ::testing::Test {
protected:
    SessionApp fixture;
};

} // namespace

TEST(SignInLadder, password_sign_in)
{
    // Both sign-ins share the ladder and differ only in path, 422 default and the field name the
    // error body uses.
    climb("/login", sign_in_ladder("Invalid credentials.", "email"),
        [](HttpSession& session) { return sign_in_with_password(session, "a@b.example", "secret"); });
}

TEST(SignInLadder, code_sign_in)
{
    climb("/login/verify-code", sign_in_ladder("That code is invalid or has expired.", "code"),
        [](HttpSession& session) { return sign_in_with_code(session, "a@b.example", "012345"); });
}

TEST(SignInLadder, code_request)
{
    struct Case {
        const char* situation;
        ScriptedReply reply;
        std::optional<std::string> failure;
    };
    // Any 200 counts as sent, even a body that is not JSON, and the 422 default speaks of the
    // address instead of credentials.
    const Case cases[] = {
        { "200 whatever the body", ScriptedReply::text(200, "not even JSON"), std::nullopt },
        { "201", ScriptedReply::json(201, "{}"), "Could not send the code (HTTP 201)." },
        { "204", ScriptedReply::text(204), "Could not send the code (HTTP 204)." },
        { "419", ScriptedReply::json(419, "{}"), "Session expired. Please try again." },
        { "422 field message", ScriptedReply::json(422, R"({"message":"M","errors":{"email":["Unknown address."]}})"), "Unknown address." },
        { "422 overall message", ScriptedReply::json(422, R"({"message":"Try another address."})"), "Try another address." },
        { "422 unreadable", ScriptedReply::text(422, "<html>"), "Enter a valid email address." },
        { "429", ScriptedReply::json(429, "{}"), "Too many attempts. Please wait a moment and try again." },
        { "503", ScriptedReply::text(503, "down"), "Could not send the code (HTTP 503)." },
        { "200 cut short", dropped_reply(200, R"({"message":"sent"})"), std::nullopt },
        { "422 cut short", dropped_reply(422, R"({"message":"Try another address."})"), "Enter a valid email address." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        SessionApp fixture;
        fixture.give_cookie(TOKEN_COOKIE);
        auto reply = c.reply;
        fixture.server().reply("/login/send-code", std::move(reply.header("Set-Cookie", SESSION_COOKIE)));
        auto sent = request_sign_in_code(fixture.session(), "a@b.example");
        // Asking for a code returns an error-or-value result instead of an outcome, so only its
        // error message is compared.
        ASSERT_EQ(sent.is_error(), c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(sent.error().message(), *c.failure);
        }
        // Asking for a code never saves the jar, not even on success; the reply's cookies
        // are in the jar all the same.
        EXPECT_FALSE(std::filesystem::exists(fixture.cookie_file()));
        // The jar in memory still holds the reply's session cookie: the header it would send to
        // the server's origin contains it.
        EXPECT_NE(fixture.session().cookie_jar->cookie_header(Url::parse(fixture.server().origin()).release_value()).value_or("").find("lumivane_session=signed-in"),
            std::string::npos);
    }
}

TEST_F(SignInTest, without_a_token_after_priming_nothing_is_posted)
{
    // Priming sets only an unrelated cookie, so no token is ever available and all three attempts
    // stop before posting.
    fixture.server().reply("/en", ScriptedReply::text(200, "<html>").header("Set-Cookie", "other=1; Path=/"));
    const std::string secure_session = "Could not establish a secure session. Check your internet connection.";

    auto password = sign_in_with_password(fixture.session(), "a@b.example", "secret");
    EXPECT_FALSE(password.ok);
    EXPECT_EQ(password.message, secure_session);
    auto code = sign_in_with_code(fixture.session(), "a@b.example", "012345");
    EXPECT_EQ(code.message, secure_session);
    auto sent = request_sign_in_code(fixture.session(), "a@b.example");
    ASSERT_TRUE(sent.is_error());
    EXPECT_EQ(sent.error().message(), secure_session);

    // Each attempt primed once, and nothing else went out.
    auto seen = fixture.server().requests();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen) {
        // Each priming request is a plain page fetch: it asks for HTML and lacks the
        // X-Requested-With header the posts carry.
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, "/en");
        EXPECT_EQ(request.header("Accept"), "text/html");
        EXPECT_EQ(request.header("X-Requested-With"), std::nullopt);
    }
    EXPECT_FALSE(std::filesystem::exists(fixture.cookie_file()));
}

TEST_F(SignInTest, a_token_set_by_priming_is_sent_with_the_post)
{
    // Percent-decoding turns "primed%2Bone%3D" into "primed+one=", the header value checked below.
    fixture.server().reply("/en", ScriptedReply::text(200, "<html>").header("Set-Cookie", "XSRF-TOKEN=primed%2Bone%3D; Path=/"));
    fixture.server().reply("/login", ScriptedReply::json(200, R"({"isSubscribed":true})"));
    EXPECT_TRUE(sign_in_with_password(fixture.session(), "a@b.example", "secret").ok);
    auto seen = fixture.server().requests();
    // The priming GET goes out first, then the post with the token it just set.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/en");
    EXPECT_EQ(seen[1].target, "/login");
    EXPECT_EQ(seen[1].header("X-XSRF-TOKEN"), "primed+one=");
}

TEST_F(SignInTest, each_request_goes_out_byte_for_byte)
{
    struct Case {
        const char* path;
        std::function<void(HttpSession&)> send;
        std::string body;
    };
    // The password case has a leading blank, a quote, a backslash and a non-ASCII letter, all sent
    // as given and only JSON-escaped; the code keeps its leading zeros as text.
    const Case cases[] = {
        { "/login", [](HttpSession& s) { (void)sign_in_with_password(s, " a@b.example", "p w\"\\\u00e4"); },
            R"({"email":" a@b.example","password":"p w\"\\)" "\u00e4\"}" },
        { "/login/verify-code", [](HttpSession& s) { (void)sign_in_with_code(s, "a@b.example", "001234"); },
            R"({"code":"001234","email":"a@b.example"})" },
        { "/login/send-code", [](HttpSession& s) { (void)request_sign_in_code(s, "a@b.example"); }, R"({"email":"a@b.example"})" },
    };
    fixture.give_cookie(TOKEN_COOKIE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Clearing drops earlier requests and replies so each case sees only its own post; the
        // token cookie given once stays in the jar throughout.
        fixture.server().clear();
        fixture.server().reply(c.path, ScriptedReply::json(200, "{}"));
        c.send(fixture.session());
        auto seen = fixture.server().requests();
        ASSERT_EQ(seen.size(), 1u);
        const auto& request = seen[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        // Header names are compared as an ordered list, so a reordered, added or missing header
        // fails the test.
        EXPECT_EQ(request.header_names(), (Names { "Host", "X-XSRF-TOKEN", "X-Requested-With", "Accept", "Origin", "Referer",
                                              "Content-Type", "User-Agent", "Cookie", "Content-Length" }));
        EXPECT_EQ(request.header("X-XSRF-TOKEN"), "tok=");
        EXPECT_EQ(request.header("X-Requested-With"), "XMLHttpRequest");
        EXPECT_EQ(request.header("Accept"), "application/json");
        // Referer is the origin plus "/en", the same page the priming fetch asks for.
        EXPECT_EQ(request.header("Origin"), fixture.server().origin());
        EXPECT_EQ(request.header("Referer"), fixture.server().origin() + "/en");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // Only the token cookie is sent, as the jar holds nothing else here.
        EXPECT_EQ(request.header("Cookie"), "XSRF-TOKEN=tok%3D");
        EXPECT_EQ(request.body, c.body);
    }
}

TEST(SignInBodies, keys_in_byte_order_values_as_given)
{
    // Keys come out in byte order, so "code" precedes "email" and "email" precedes "password".
    EXPECT_EQ(password_body("e", "p"), R"({"email":"e","password":"p"})");
    EXPECT_EQ(code_body("e", "000000"), R"({"code":"000000","email":"e"})");
    // The newline is written as the escape \n inside the JSON string.
    EXPECT_EQ(send_code_body("line\nbreak"), R"({"email":"line\nbreak"})");
    // Not from a page, which only sends valid text, but never a crash.
    EXPECT_EQ(send_code_body("\xff"), "{\"email\":\"\xef\xbf\xbd\"}");
}
