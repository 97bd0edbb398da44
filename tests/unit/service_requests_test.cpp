/*
 * Checks the requests the auth module builds for the service, and its XSRF token handling.
 * Requests go to a TestHttpServer that records each one's method, target and headers in arrival
 * order. Each test gets a fresh HttpSession with an empty cookie jar, and the shared server is
 * cleared first. The token tests cover decode_xsrf_value, xsrf_token reading the jar,
 * ensure_xsrf_token priming only when no token applies, and how each builder treats a token that
 * holds a line feed.
 */
#include "auth/service_requests.h"
#include "config/origins.h"
#include "support/service_server.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::auth;
using test_support::RecordedRequest;
using test_support::ScriptedReply;
using test_support::TestHttpServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

namespace {

// Expected value of the User-Agent header on every endpoint below.
constexpr const char* AGENT = "LumivaneDesktop/0.1.0 (WebKitGTK)";

class ServiceRequestsTest : public ::testing::Test {
protected:
    // The server is held by reference and cleared here, so requests recorded by earlier tests do
    // not count. release_value takes the session as created successfully.
    ServiceRequestsTest()
        : server(test_support::service_server())
        , session(HttpSession::create().release_value())
    {
        server.clear();
    }

    void give_cookie(std::string_view field)
    {
        // Stores a Set-Cookie field as if the service root had sent it, so the cookie's Path
        // attribute decides which requests it goes with.
        session->cookie_jar->store_response_cookies(Url::parse(server.origin() + "/").release_value(), { field });
    }

    // Sends the request and answers the one request the server saw.
    RecordedRequest sent(const http::Request& request)
    {
        // The EXPECTs fail the test on a send error or on any count other than one. An empty
        // RecordedRequest is returned when nothing arrived, so the caller's checks fail instead of
        // indexing an empty list.
        auto response = session->client.send(request);
        EXPECT_FALSE(response.is_error()) << response.error().message();
        auto seen = server.requests();
        EXPECT_EQ(seen.size(), 1u);
        server.clear();
        return seen.empty() ? RecordedRequest {} : seen.back();
    }

    TestHttpServer& server;
    std::shared_ptr<HttpSession> session;
};

} // namespace

TEST_F(ServiceRequestsTest, every_endpoint_sends_its_headers_in_order)
{
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    const std::string origin = server.origin();
    const std::string referer = origin + "/en";
    struct Case {
        const char* endpoint;
        http::Request request;
        const char* method;
        const char* target;
        Fields fields;
    };
    // Headers are compared as an ordered list, which fixes each builder's field order.
    // Content-Length 28 is the byte length of the sign-in JSON body. Bodiless POSTs send 0, and
    // GETs send no length. An empty token still sends an empty X-XSRF-TOKEN field.
    const Case cases[] = {
        { "priming", priming_request(), "GET", "/en", { { "Host", host }, { "Accept", "text/html" }, { "User-Agent", AGENT } } },
        { "account check", account_check_request(), "GET", "/en/account",
            { { "Host", host }, { "Accept", "application/json" }, { "X-Requested-With", "XMLHttpRequest" }, { "User-Agent", AGENT } } },
        { "password sign-in", sign_in_request(SIGN_IN_PATH, "tok", R"({"email":"e","password":"p"})"), "POST", "/login",
            { { "Host", host }, { "X-XSRF-TOKEN", "tok" }, { "X-Requested-With", "XMLHttpRequest" }, { "Accept", "application/json" },
                { "Origin", origin }, { "Referer", referer }, { "Content-Type", "application/json" }, { "User-Agent", AGENT }, { "Content-Length", "28" } } },
        { "sign-out", sign_out_request(""), "POST", "/logout",
            { { "Host", host }, { "Accept", "application/json" }, { "X-XSRF-TOKEN", "" }, { "X-Requested-With", "XMLHttpRequest" },
                { "User-Agent", AGENT }, { "Content-Length", "0" } } },
        { "hand-off", handoff_request("tok"), "POST", "/desktop-app/handoff",
            { { "Host", host }, { "Accept", "application/json" }, { "X-Requested-With", "XMLHttpRequest" }, { "X-XSRF-TOKEN", "tok" },
                { "Origin", origin }, { "Referer", referer }, { "User-Agent", AGENT }, { "Content-Length", "0" } } },
        { "recent documents", recent_documents_request(), "GET", "/en/document/recent?limit=50",
            { { "Host", host }, { "Accept", "application/json" }, { "X-Requested-With", "XMLHttpRequest" }, { "Origin", origin },
                { "Referer", referer }, { "User-Agent", AGENT } } },
        { "download", download_request("0b6e-uuid", ""), "GET", "/api/document/0b6e-uuid/download",
            { { "Host", host }, { "Accept", "application/pdf" }, { "X-Requested-With", "XMLHttpRequest" }, { "X-XSRF-TOKEN", "" },
                { "Origin", origin }, { "Referer", referer }, { "User-Agent", AGENT } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        auto seen = sent(c.request);
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.headers, c.fields);
    }
}

TEST_F(ServiceRequestsTest, the_cookie_header_follows_the_headers_of_the_program)
{
    give_cookie("XSRF-TOKEN=t; Path=/");
    auto seen = sent(sign_out_request("t"));
    // The Cookie header from the jar goes after the builder's own headers and before
    // Content-Length.
    EXPECT_EQ(seen.header_names(), (std::vector<std::string> { "Host", "Accept", "X-XSRF-TOKEN", "X-Requested-With", "User-Agent", "Cookie", "Content-Length" }));
    EXPECT_EQ(seen.header("Cookie"), "XSRF-TOKEN=t");
}

TEST(XsrfDecoding, percent_escapes_decode_and_everything_else_stays)
{
    struct Case {
        const char* value;
        const char* decoded;
    };
    // Only a percent sign followed by two hex digits decodes, in either case, so "%%3D" keeps the
    // first percent and gives "%=". Incomplete or non-hex escapes stay as written, and a plus
    // stays a plus. Decoded bytes that are not valid UTF-8 become EF BF BD, while valid sequences
    // survive.
    const Case cases[] = {
        { "eyJpdiI6%3D%3D", "eyJpdiI6==" },
        { "abc%3d%3D", "abc==" },
        { "%%3D", "%=" },
        { "ab%3", "ab%3" },
        { "ab%", "ab%" },
        { "a%zz", "a%zz" },
        { "a%4g1", "a%4g1" },
        { "a+b", "a+b" },
        { "%FF", "\xEF\xBF\xBD" },
        { "%C3%A9t%C3", "\xC3\xA9t\xEF\xBF\xBD" },
        { "a%0Ab", "a\nb" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_xsrf_value(c.value), c.decoded) << c.value;
}

TEST_F(ServiceRequestsTest, the_token_is_the_decoded_cookie_that_applies_to_the_service_root)
{
    // Only a cookie named exactly XSRF-TOKEN that would be sent to the service root counts. A
    // lowercase name and a cookie limited to /en are ignored, and reading the token sends no
    // request.
    EXPECT_EQ(xsrf_token(*session), std::nullopt);
    give_cookie("xsrf-token=wrong-case; Path=/");
    EXPECT_EQ(xsrf_token(*session), std::nullopt);
    give_cookie("XSRF-TOKEN=only-en; Path=/en");
    EXPECT_EQ(xsrf_token(*session), std::nullopt);
    give_cookie("XSRF-TOKEN=abc%3D%3D; Path=/");
    EXPECT_EQ(xsrf_token(*session), "abc==");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceRequestsTest, ensure_primes_only_when_no_token_applies)
{
    server.reply("/en", ScriptedReply::text(200, "<html>").header("Set-Cookie", "XSRF-TOKEN=fresh%3D; Path=/").header("Set-Cookie", "session=s; HttpOnly"));
    give_cookie("XSRF-TOKEN=only-en; Path=/en");

    // The jar holds only a /en cookie, so no token applies to the root and ensure primes by
    // fetching /en. That reply sets fresh%3D, which decodes to fresh=.
    EXPECT_EQ(ensure_xsrf_token(*session), "fresh=");
    auto primed = server.requests();
    ASSERT_EQ(primed.size(), 1u);
    EXPECT_EQ(primed[0].target, "/en");
    EXPECT_EQ(primed[0].header("Cookie"), "XSRF-TOKEN=only-en"); // the /en page gets the /en cookie

    server.clear();
    // Now a root token applies, so the second call returns it without sending anything.
    EXPECT_EQ(ensure_xsrf_token(*session), "fresh=");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceRequestsTest, a_service_that_sets_no_token_leaves_ensure_empty_after_one_priming)
{
    // Whether the priming page answers 200 without a cookie or 500, ensure makes exactly one
    // request and returns no token.
    for (auto reply : { ScriptedReply::text(200, "<html>"), ScriptedReply::text(500) }) {
        server.clear();
        server.reply("/en", reply);
        EXPECT_EQ(ensure_xsrf_token(*session), std::nullopt);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(ServiceRequestsTest, priming_follows_redirects_and_keeps_their_cookies)
{
    server.reply("/en", ScriptedReply::redirect(302, "/en/home").header("Set-Cookie", "XSRF-TOKEN=hop; Path=/"));
    server.reply("/en/home", ScriptedReply::text(200));
    prime_xsrf(*session);
    EXPECT_EQ(server.requests_to("/en/home").size(), 1u);
    // The token set on the redirect response is kept, even though the final page sets none.
    EXPECT_EQ(xsrf_token(*session), "hop");
}

// %0A decodes to a line feed, which a header value may not hold. The sign-in builder sends the
// header empty. The download, sign-out and hand-off requests fail in send with a builder error and
// never reach the server.
TEST_F(ServiceRequestsTest, a_token_with_a_line_feed_empties_the_sign_in_header_but_fails_a_decorated_request)
{
    give_cookie("XSRF-TOKEN=bad%0Avalue; Path=/");
    auto token = xsrf_token(*session);
    ASSERT_EQ(token, "bad\nvalue");

    auto sign_in = sent(sign_in_request(SIGN_IN_PATH, *token, "{}"));
    EXPECT_EQ(sign_in.header("X-XSRF-TOKEN"), "");

    for (const auto& request : { download_request("u", *token), sign_out_request(*token), handoff_request(*token) }) {
        auto response = session->client.send(request);
        ASSERT_TRUE(response.is_error());
        EXPECT_EQ(response.error().message(), "builder error: invalid value for header \"X-XSRF-TOKEN\"");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceRequestsTest, decorators_append_beside_fields_of_the_same_name_and_the_sign_in_set_replaces_them)
{
    auto decorated = as_ajax(with_xsrf(http::Request::get(server.url("/x")).header("X-XSRF-TOKEN", "old"), "new"));
    auto seen = sent(decorated);
    // with_xsrf and as_ajax add fields next to existing ones of the same name, so two X-XSRF-TOKEN
    // fields are sent.
    EXPECT_EQ(seen.header_names(), (std::vector<std::string> { "Host", "X-XSRF-TOKEN", "X-XSRF-TOKEN", "X-Requested-With", "User-Agent", "Accept" }));

    // sign_in_headers replaces an existing Accept field instead of adding beside it.
    auto replaced = http::Request::post(server.url("/login")).header("Accept", "text/html").headers(sign_in_headers("t"));
    auto accepts = 0;
    // Counts the Accept fields of the built request by comparing names with http::names_equal.
    for (const auto& field : replaced.header_list())
        accepts += http::names_equal(field.name, "Accept");
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(replaced.header_list().get("Accept"), "application/json");
}
