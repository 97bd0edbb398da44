/*
 * Tests the hand-off of a web page to the system browser. fetch_handoff_token POSTs to the service
 * for a one-time token, and hand_off_to_browser adds that token to the page's query when the app
 * is signed in. The SessionApp fixture provides a scripted server, a cookie jar, app state and a
 * recording shell opener, and LogCapture collects log output. The tests pin the token request's
 * headers and their order, the error text for each failing reply, the fallback to opening the page
 * signed out, and that the token never reaches a log.
 */
#include "auth/browser_handoff.h"
#include "app/navigation_policy.h"
#include "support/log_capture.h"
#include "support/session_app.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::auth;
using test_support::LogCapture;
using test_support::ScriptedReply;
using test_support::SessionApp;
using Messages = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

constexpr const char* HANDOFF_PATH = "/desktop-app/handoff";
// Blanks and "+/=" in the token show its form encoding in the URL.
constexpr const char* TOKEN = "one-time t+k/n=";
// Form encoding of TOKEN: the blank becomes "+", and "+", "/" and "=" become %2B, %2F and %3D.
constexpr const char* ENCODED_TOKEN = "one-time+t%2Bk%2Fn%3D";

class HandOffToBrowser : public ::testing::Test {
protected:
    // The cookie value is percent-encoded; the request tests expect the X-XSRF-TOKEN header to
    // carry its decoded form "tok=".
    HandOffToBrowser() { fixture.give_cookie("XSRF-TOKEN=tok%3D; Path=/"); }

    std::string page(std::string_view target) const { return fixture.server().url(target); }

    // Scripts a 200 JSON reply whose accessToken is TOKEN, unescaped, so the JSON holds the raw
    // blank and "+/=".
    void reply_with_token() { fixture.server().reply(HANDOFF_PATH, ScriptedReply::json(200, std::string(R"({"accessToken":")") + TOKEN + "\"}")); }

    // Checks both the raw and the URL-encoded token, because a URL logged after encoding would
    // still leak it.
    void expect_no_secret_logged()
    {
        for (const auto& line : logs.lines()) {
            EXPECT_EQ(line.find(ENCODED_TOKEN), std::string::npos) << line;
            EXPECT_EQ(line.find(TOKEN), std::string::npos) << line;
        }
    }

    SessionApp fixture;
    // Captures log lines at info level and above, so warnings and info messages from navigation
    // are both visible.
    LogCapture logs { "info" };
};

} // namespace

TEST_F(HandOffToBrowser, the_token_request_carries_its_headers_in_order)
{
    reply_with_token();
    auto token = fetch_handoff_token(fixture.session());
    ASSERT_FALSE(token.is_error()) << token.error().message();
    EXPECT_EQ(token.value(), TOKEN);

    auto seen = fixture.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, HANDOFF_PATH);
    // The exact order of header names is compared, not just the set. Content-Length is sent
    // although the body is empty.
    EXPECT_EQ(seen[0].header_names(), (Names { "Host", "Accept", "X-Requested-With", "X-XSRF-TOKEN", "Origin", "Referer",
                                          "User-Agent", "Cookie", "Content-Length" }));
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(seen[0].header("X-XSRF-TOKEN"), "tok=");
    EXPECT_EQ(seen[0].header("Origin"), fixture.server().origin());
    EXPECT_EQ(seen[0].header("Referer"), fixture.server().origin() + "/en");
    EXPECT_EQ(seen[0].body, "");
}

TEST_F(HandOffToBrowser, without_a_token_cookie_the_header_goes_out_empty_and_nothing_primes)
{
    fixture.session().cookie_jar->clear();
    reply_with_token();
    EXPECT_FALSE(fetch_handoff_token(fixture.session()).is_error());
    auto seen = fixture.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    // With the cookie jar cleared, the header is still present but empty, and the single request
    // shows that no extra request is made first to obtain a cookie.
    EXPECT_EQ(seen[0].header("X-XSRF-TOKEN"), "");
}

TEST_F(HandOffToBrowser, each_reply_without_a_token_has_its_reason)
{
    // Builds a reply whose connection closes partway through the body, after the status line and
    // headers have been sent.
    auto dropped_with = [](int status) {
        auto reply = ScriptedReply::json(status, R"({"accessToken":"abc"})");
        reply.drop_mid_body = true;
        return reply;
    };
    auto dropped = dropped_with(200);
    struct Case {
        const char* situation;
        ScriptedReply reply;
        std::string expected; // "..." at the end: a prefix
    };
    const Case cases[] = {
        { "2xx other than 200 still counts", ScriptedReply::json(201, R"({"accessToken":"abc"})"), "" },
        { "401", ScriptedReply::json(401, R"({"message":"Unauthenticated."})"), "Handoff refused: HTTP 401" },
        { "419", ScriptedReply::json(419, R"({"accessToken":"abc"})"), "Handoff refused: HTTP 419" },
        { "token null", ScriptedReply::json(200, R"({"accessToken":null})"), "Handoff response had no token." },
        { "token absent", ScriptedReply::json(200, R"({"other":"abc"})"), "Handoff response had no token." },
        { "not JSON", ScriptedReply::text(200, "<html>"), "error decoding response body" },
        { "token not a text", ScriptedReply::json(200, R"({"accessToken":42})"), "error decoding response body" },
        // The head arrived: the client's own text, no network error.
        { "200 whose body breaks off", dropped, "transfer closed with 11 bytes remaining to read" },
        { "401 whose body breaks off", dropped_with(401), "Handoff refused: HTTP 401" },
    };
    // Each case clears the scripted server, so replies and recorded requests from one case do not
    // carry over to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        fixture.server().clear();
        fixture.server().reply(HANDOFF_PATH, c.reply);
        auto token = fetch_handoff_token(fixture.session());
        // An empty expectation means success with the token "abc". An expectation ending in "..."
        // is compared as a prefix of the error message; any other expectation must match the
        // message exactly.
        if (c.expected.empty()) {
            ASSERT_FALSE(token.is_error()) << token.error().message();
            EXPECT_EQ(token.value(), "abc");
        } else if (c.expected.ends_with("...")) {
            ASSERT_TRUE(token.is_error());
            EXPECT_TRUE(token.error().message().starts_with(c.expected.substr(0, c.expected.size() - 3))) << token.error().message();
        } else {
            ASSERT_TRUE(token.is_error());
            // The 419 case carries a token yet is refused, and the 401 with a broken body reports
            // the status rather than a transfer error. Both show that the status is judged before
            // the body is read.
            EXPECT_EQ(token.error().message(), c.expected);
        }
    }
}

TEST_F(HandOffToBrowser, signed_out_the_page_opens_unchanged_without_asking_the_service)
{
    reply_with_token();
    hand_off_to_browser(fixture.app(), page("/en/pricing?plan=pro#top"));
    EXPECT_EQ(fixture.shell().opened(), (Messages { page("/en/pricing?plan=pro#top") }));
    // Signed out, no token is requested and nothing is logged: the URL, including its query and
    // fragment, is opened as given.
    EXPECT_TRUE(fixture.server().requests().empty());
    EXPECT_TRUE(logs.messages().empty());
}

TEST_F(HandOffToBrowser, signed_in_the_token_joins_the_query_before_the_fragment)
{
    set_signed_in(fixture.state(), true);
    reply_with_token();
    hand_off_to_browser(fixture.app(), page("/en/pricing?plan=pro#top"));
    hand_off_to_browser(fixture.app(), page("/en/help"));
    // The token is appended with "&" to an existing query and with "?" when there is none, and it
    // always goes before any fragment.
    EXPECT_EQ(fixture.shell().opened(), (Messages { page(std::string("/en/pricing?plan=pro&accessToken=") + ENCODED_TOKEN + "#top"),
                                            page(std::string("/en/help?accessToken=") + ENCODED_TOKEN) }));
    // A fresh token for every hand-off.
    EXPECT_EQ(fixture.server().requests_to(HANDOFF_PATH).size(), 2u);
    EXPECT_TRUE(logs.messages().empty());
}

TEST_F(HandOffToBrowser, without_a_token_the_page_opens_signed_out_with_a_warning)
{
    set_signed_in(fixture.state(), true);
    fixture.server().reply(HANDOFF_PATH, ScriptedReply::json(419, "{}"));
    hand_off_to_browser(fixture.app(), page("/en/account"));
    EXPECT_EQ(fixture.shell().opened(), (Messages { page("/en/account") }));
    // On a refused token the page still opens, without the token, and the refusal's own error text
    // is quoted in a single warning.
    EXPECT_EQ(logs.messages(), (Messages { "[nav] no handoff token (Handoff refused: HTTP 419); opening signed out" }));
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARN  lumivane_desktop_lib] "), std::string::npos) << lines[0];
}

TEST_F(HandOffToBrowser, a_browser_that_cannot_start_is_reported_without_the_token)
{
    set_signed_in(fixture.state(), true);
    reply_with_token();
    // An opener that quotes the URL it was given.
    auto with_token = page(std::string("/en/help?accessToken=") + ENCODED_TOKEN);
    // The opener is made to fail with a message containing the tokened URL, so the log line must
    // mask the token value as "***" wherever the URL appears.
    fixture.shell().fail_opener("no handler for " + with_token);
    hand_off_to_browser(fixture.app(), page("/en/help"));
    EXPECT_EQ(logs.messages(),
        (Messages { "[nav] could not open " + page("/en/help") + " externally: no handler for " + page("/en/help?accessToken=***") }));
    expect_no_secret_logged();
}

TEST_F(HandOffToBrowser, the_navigation_policy_refuses_the_page_and_hands_it_off)
{
    set_signed_in(fixture.state(), true);
    reply_with_token();
    // A false return means the policy refuses the page for in-app navigation. The hand-off then
    // completes without blocking the call, which is why the test waits for the shell to record an
    // opened URL.
    EXPECT_FALSE(navigation_policy(fixture.app(), page("/en/account")));
    ASSERT_TRUE(test_support::wait_until([&] { return !fixture.shell().opened().empty(); }));
    EXPECT_EQ(fixture.shell().opened(), (Messages { page(std::string("/en/account?accessToken=") + ENCODED_TOKEN) }));
    EXPECT_EQ(logs.messages(), (Messages { "[nav] handing " + page("/en/account") + " to the browser" }));
    expect_no_secret_logged();
}
