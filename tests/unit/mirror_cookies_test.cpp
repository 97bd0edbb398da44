#include "cookie_bridge/mirror_cookies.h"
#include "support/log_capture.h"
#include "support/session_app.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::cookie_bridge;
using test_support::LogCapture;
using test_support::SessionApp;
using Messages = std::vector<std::string>;

namespace {

http::Cookie cookie_from(std::string_view field)
{
    http::Cookie cookie;
    cookie.received = http::parse_set_cookie(field).release_value();
    cookie.domain = "www.lumivane.example";
    cookie.path = "/filed/elsewhere";
    return cookie;
}

class MirrorCookies : public ::testing::Test {
protected:
    SessionApp fixture;
    LogCapture logs { "lumivane_desktop_lib::cookie_bridge=info" };
};

} // namespace

TEST(WebViewCookie, carries_the_cookie_as_received)
{
    struct Case {
        const char* field;
        std::optional<std::int64_t> expires;
        const char* path;
        bool http_only;
        bool secure;
    };
    const Case cases[] = {
        { "a=1", std::nullopt, "/", false, false },
        { "a=1; Max-Age=600", std::nullopt, "/", false, false },
        { "a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", 2139722880, "/", false, false },
        { "a=1; Max-Age=5; Expires=Wed, 21 Oct 2037 07:28:00 GMT", 2139722880, "/", false, false },
        { "a=1; Expires=Thu, 01 Jan 1970 00:00:10 GMT; Path=/en", 10, "/en", false, false },
        { "a=1; Path=/en/document; HttpOnly; Secure; SameSite=Strict", std::nullopt, "/en/document", true, true },
        { "a=1; HttpOnly", std::nullopt, "/", true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto converted = to_webview_cookie(cookie_from(c.field));
        EXPECT_EQ(converted.name, "a");
        EXPECT_EQ(converted.value, "1");
        EXPECT_EQ(converted.expires_unix, c.expires);
        EXPECT_EQ(converted.path, c.path);
        EXPECT_EQ(converted.http_only, c.http_only);
        EXPECT_EQ(converted.secure, c.secure);
        EXPECT_EQ(converted.domain, "");
    }
}

TEST_F(MirrorCookies, an_empty_jar_queues_nothing)
{
    mirror_cookies_to_webview(fixture.window(), *fixture.session().cookie_jar);
    EXPECT_TRUE(fixture.window().cookie_batches().empty());
    EXPECT_EQ(logs.messages(), (Messages { "[cookie-bridge] mirroring 0 cookies to WebView2" }));
}

TEST_F(MirrorCookies, every_cookie_goes_in_one_batch_for_the_shared_domain)
{
    fixture.give_cookie("XSRF-TOKEN=tok%3D; Path=/");
    fixture.give_cookie("lumivane_session=s3cr3t; Path=/; Max-Age=3600; HttpOnly");
    // An expired cookie still in the jar is copied like any other.
    auto expired = cookie_from("old=gone; Expires=Thu, 01 Jan 2015 00:00:00 GMT");
    expired.expiry = *expired.received.expires;
    fixture.session().cookie_jar->with_lock([&](http::CookieList& list) { list.insert(expired); });

    mirror_cookies_to_webview(fixture.window(), *fixture.session().cookie_jar);

    auto batches = fixture.window().cookie_batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 3u);
    std::vector<std::string> names;
    for (const auto& cookie : batches[0]) {
        names.push_back(cookie.name);
        // Both origins of the test service are on 127.0.0.1.
        EXPECT_EQ(cookie.domain, "127.0.0.1");
    }
    EXPECT_EQ(names, (std::vector<std::string> { "XSRF-TOKEN", "lumivane_session", "old" }));
    EXPECT_EQ(batches[0][1].value, "s3cr3t");
    EXPECT_TRUE(batches[0][1].http_only);
    EXPECT_EQ(batches[0][1].expires_unix, std::nullopt);
    EXPECT_EQ(batches[0][2].expires_unix, 1420070400);

    EXPECT_EQ(logs.messages(),
        (Messages { "[cookie-bridge] mirroring 3 cookies to WebView2", "[cookie-bridge] WebView2 cookies updated" }));
    for (const auto& line : logs.lines()) {
        EXPECT_NE(line.find("INFO  lumivane_desktop_lib::cookie_bridge] "), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    }
}

TEST_F(MirrorCookies, a_secure_cookie_stays_secure_in_the_web_view)
{
    // The store takes no Secure cookie from the plain-http test service; a jar loaded from
    // its file may hold one all the same.
    fixture.session().cookie_jar->with_lock([&](http::CookieList& list) {
        list.insert(cookie_from("secured=1; Path=/; Secure; HttpOnly"));
        list.insert(cookie_from("plain=2; Path=/"));
    });

    mirror_cookies_to_webview(fixture.window(), *fixture.session().cookie_jar);

    auto batches = fixture.window().cookie_batches();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 2u);
    EXPECT_EQ(batches[0][0].name, "secured");
    EXPECT_TRUE(batches[0][0].secure);
    EXPECT_TRUE(batches[0][0].http_only);
    EXPECT_EQ(batches[0][1].name, "plain");
    EXPECT_FALSE(batches[0][1].secure);
}

// At every level, no line holds a cookie's name or value: the names tell which service a
// user signs in to, and the values are the session itself.
TEST(MirrorCookiesLog, names_and_values_reach_no_line_at_any_level)
{
    SessionApp fixture;
    LogCapture logs { "trace" };
    fixture.give_cookie("sid_q7x=v4lue-of-the-session; Path=/; Max-Age=3600; HttpOnly");
    fixture.give_cookie("tok_m2k=t0ken-value; Path=/");

    mirror_cookies_to_webview(fixture.window(), *fixture.session().cookie_jar);
    fixture.window().fail_cookies("the main window is gone");
    mirror_cookies_to_webview(fixture.window(), *fixture.session().cookie_jar);

    ASSERT_EQ(fixture.window().cookie_batches().size(), 1u);
    EXPECT_TRUE(logs.contains("[cookie-bridge] mirroring 2 cookies to WebView2"));
    EXPECT_EQ(logs.lines_holding_any_of({ "sid_q7x", "v4lue-of-the-session", "tok_m2k", "t0ken-value" }), Messages {});
}

TEST_F(MirrorCookies, a_batch_that_cannot_be_queued_is_dropped_with_a_warning)
{
    fixture.give_cookie("lumivane_session=s1; Path=/; Max-Age=3600");
    fixture.window().fail_cookies("the main window is gone");
    mirror_cookies_to_webview(fixture.window(), *fixture.session().cookie_jar);
    EXPECT_TRUE(fixture.window().cookie_batches().empty());
    EXPECT_EQ(logs.messages(), (Messages { "[cookie-bridge] mirroring 1 cookies to WebView2",
                                   "[cookie-bridge] with_webview failed: the main window is gone" }));
    auto lines = logs.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("WARN  lumivane_desktop_lib::cookie_bridge] "), std::string::npos) << lines[1];
}
