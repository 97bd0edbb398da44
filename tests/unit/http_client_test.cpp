/*
 * Drives HttpClient against a local TestHttpServer that answers with scripted replies and records
 * each request it receives, so a test sends through the client and then reads back what arrived on
 * the wire. The fixture gives each test its own server and a client built on a CookieStore the
 * test can also inspect, so cookie tests can check both what was sent and what was stored. Cases
 * cover header order and checks, bodies, redirect limits and method rules, cookies and the
 * anti-forgery header across hosts and ports, skipped or broken reply bodies, connection reuse and
 * calls from many threads.
 */
#include "http/http_client.h"
#include "support/temp_folder.h"
#include "support/test_http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::http;
using test_support::RecordedRequest;
using test_support::ScriptedReply;
using test_support::TestHttpServer;
using Names = std::vector<std::string>;

namespace {

constexpr const char* AGENT = "LumivaneDesktop/0.1.0 (WebKitGTK)";

class HttpClientTest : public ::testing::Test {
protected:
    // jar is declared before client, so it exists when the client is created from it; the result
    // of create is unwrapped without a check.
    HttpClientTest()
        : jar(std::make_shared<CookieStore>())
        , client(HttpClient::create(jar, AGENT).release_value())
    {
    }

    // Lets a test go on after a failed send: the failure is recorded with its message and a
    // default Response is returned.
    Response send_ok(const Request& request)
    {
        auto response = client.send(request);
        EXPECT_FALSE(response.is_error()) << response.error().message();
        return response.is_error() ? Response {} : response.release_value();
    }

    TestHttpServer server;
    std::shared_ptr<CookieStore> jar;
    HttpClient client;
};

// Answers /hop/N with a redirect to /hop/N+1 up to `last`, which answers 200.
void script_chain(TestHttpServer& server, int redirects)
{
    // With redirects = 2 it scripts /hop/0 and /hop/1 as 302s and /hop/2 as the 200, so a chain of
    // N redirects takes N + 1 requests.
    for (int hop = 0; hop <= redirects; ++hop) {
        std::string path = "/hop/" + std::to_string(hop);
        if (hop == redirects)
            server.reply(path, ScriptedReply::text(200, "end of chain"));
        else
            server.reply(path, ScriptedReply::redirect(302, "/hop/" + std::to_string(hop + 1)));
    }
}

} // namespace

TEST_F(HttpClientTest, sends_the_request_headers_in_order_then_its_own_defaults)
{
    server.reply("/page", ScriptedReply::text(200, "hello").header("X-Reply", "1"));
    auto response = send_ok(Request::get(server.url("/page")).header("X-First", "one").header("x-second", "two"));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.value(), "hello");
    EXPECT_EQ(response.headers.get("x-reply"), "1");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/page");
    // Host comes first, then the request's own headers in the order and case given, then the
    // client's User-Agent and Accept.
    EXPECT_EQ(seen[0].header_names(), (Names { "Host", "X-First", "x-second", "User-Agent", "Accept" }));
    EXPECT_EQ(seen[0].header("User-Agent"), AGENT);
    EXPECT_EQ(seen[0].header("Accept"), "*/*");
}

TEST_F(HttpClientTest, an_accept_of_the_request_replaces_the_default_and_empty_values_are_sent_empty)
{
    send_ok(Request::get(server.url("/")).header("Accept", "text/html").header("X-XSRF-TOKEN", ""));
    auto seen = server.requests().at(0);
    // The request's Accept keeps its own place and the default is not added; User-Agent is still
    // appended last.
    EXPECT_EQ(seen.header_names(), (Names { "Host", "Accept", "X-XSRF-TOKEN", "User-Agent" }));
    EXPECT_EQ(seen.header("Accept"), "text/html");
    EXPECT_EQ(seen.header("X-XSRF-TOKEN"), "");
}

TEST_F(HttpClientTest, a_header_value_that_cannot_be_sent_fails_before_anything_is_sent)
{
    const std::string bad_values[] = { "line\nfeed", "carriage\rreturn", std::string("nul\0byte", 8), "del\x7f" };
    for (const auto& value : bad_values) {
        auto response = client.send(Request::get(server.url("/")).header("X-XSRF-TOKEN", value).header("Accept", "text/html"));
        ASSERT_TRUE(response.is_error());
        // The error names the header whose value failed; the valid Accept after it does not change
        // the outcome.
        EXPECT_EQ(response.error().message(), "builder error: invalid value for header \"X-XSRF-TOKEN\"");
    }
    // Tabs and bytes from 0x80 up are allowed.
    send_ok(Request::get(server.url("/")).header("X-Ok", "tab\there \xc3\xa9"));
    auto seen = server.requests();
    // Only the last request reached the server, so none of the refused ones sent anything.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("X-Ok"), "tab\there \xc3\xa9");
}

TEST_F(HttpClientTest, a_json_body_carries_its_content_type_and_length)
{
    server.reply("/login", ScriptedReply::json(200, "{}"));
    send_ok(Request::post(server.url("/login")).header("Accept", "application/json").json(R"({"email":"a@b.c"})"));
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, R"({"email":"a@b.c"})");
    EXPECT_EQ(seen.header_names(), (Names { "Host", "Accept", "Content-Type", "User-Agent", "Content-Length" }));
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(seen.header("Content-Length"), "17");
}

TEST_F(HttpClientTest, a_post_without_body_sends_no_content_type)
{
    send_ok(Request::post(server.url("/logout")));
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.body, "");
    EXPECT_FALSE(seen.header("Content-Type"));
    // A POST with no body still states a length of zero.
    EXPECT_EQ(seen.header("Content-Length"), "0");
}

TEST_F(HttpClientTest, a_chain_of_five_redirects_ends_at_the_sixth_response)
{
    // The test name and the six requests below hold MAX_REDIRECTS at 5: five 302s and then the
    // final 200.
    script_chain(server, MAX_REDIRECTS);
    auto response = send_ok(Request::get(server.url("/hop/0")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.value(), "end of chain");
    EXPECT_EQ(response.url, server.url("/hop/5"));
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(HttpClientTest, a_sixth_redirect_fails_with_the_redirect_error)
{
    script_chain(server, MAX_REDIRECTS + 1);
    auto response = client.send(Request::get(server.url("/hop/0")));
    ASSERT_TRUE(response.is_error());
    EXPECT_EQ(response.error().message(), "Number of redirects hit maximum amount");
    EXPECT_EQ(server.requests().size(), 6u); // the sixth redirect is not followed
}

TEST_F(HttpClientTest, a_redirect_without_location_is_the_final_reply)
{
    // ScriptedReply::text gives no Location, so the client has nowhere to go and returns the 302
    // itself.
    server.reply("/moved", ScriptedReply::text(302, "nowhere"));
    auto response = send_ok(Request::get(server.url("/moved")));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body.value(), "nowhere");
}

TEST_F(HttpClientTest, a_cookie_set_on_a_redirect_hop_is_stored_and_sent_on_the_next_hop)
{
    server.reply("/start", ScriptedReply::redirect(302, "/next").header("Set-Cookie", "hop=1; Path=/").header("Set-Cookie", "other=2"));
    server.reply("/next", ScriptedReply::text(200));
    send_ok(Request::get(server.url("/start")));

    auto next = server.requests_to("/next");
    ASSERT_EQ(next.size(), 1u);
    // Both Set-Cookie headers of the hop are stored before the next request is built, and they are
    // sent in the order they were set.
    EXPECT_EQ(next[0].header("Cookie"), "hop=1; other=2");
    EXPECT_FALSE(server.requests_to("/start")[0].header("Cookie"));
    EXPECT_EQ(jar->size(), 2u);
}

TEST_F(HttpClientTest, a_redirect_to_another_host_carries_that_hosts_cookies_and_none_of_the_first_hosts)
{
    // 127.0.0.2 is another host for cookies than 127.0.0.1, whatever the ports.
    TestHttpServer other("127.0.0.2");
    // Cookies are put into the jar by hand for each host before the request, as if earlier replies
    // had set them.
    jar->store_response_cookies(Url::parse(server.url("/")).release_value(), { "sid=first-host-secret; Path=/", "XSRF-TOKEN=tok%3D" });
    jar->store_response_cookies(Url::parse(other.url("/")).release_value(), { "own=other-host; Path=/" });
    // The first host sets one more cookie on the hop itself, Domain-less and so host-only.
    server.reply("/start", ScriptedReply::redirect(302, other.url("/landing")).header("Set-Cookie", "hop=1; Path=/"));
    other.reply("/landing", ScriptedReply::text(200, "landed"));

    auto response = send_ok(Request::get(server.url("/start")).header("X-XSRF-TOKEN", "tok=").header("Origin", server.origin()));

    EXPECT_EQ(response.body.value(), "landed");
    EXPECT_EQ(response.url, other.url("/landing"));
    auto first = server.requests_to("/start");
    ASSERT_EQ(first.size(), 1u);
    // The first host's request carries its own cookies; the hop cookie is not there yet, since
    // this very reply sets it.
    EXPECT_EQ(first[0].header("Cookie"), "sid=first-host-secret; XSRF-TOKEN=tok%3D");
    EXPECT_EQ(first[0].header("X-XSRF-TOKEN"), "tok=");
    auto landed = other.requests_to("/landing");
    ASSERT_EQ(landed.size(), 1u);
    // The landing host gets only its own cookie: both the preset first-host cookies and the
    // host-only hop cookie stay with 127.0.0.1.
    EXPECT_EQ(landed[0].header("Cookie"), "own=other-host");
    EXPECT_EQ(landed[0].header("Host"), "127.0.0.2:" + std::to_string(other.port()));
    // The service's anti-forgery token stays with the service; the request's other fields go
    // on as they were given.
    EXPECT_FALSE(landed[0].header("X-XSRF-TOKEN").has_value());
    EXPECT_EQ(landed[0].header("Origin"), server.origin());
    // The hop drops X-XSRF-TOKEN from the list, and the Cookie header is added after the client's
    // defaults.
    EXPECT_EQ(landed[0].header_names(), (Names { "Host", "Origin", "User-Agent", "Accept", "Cookie" }));
    // The hop cookie was stored for the first host after the two preset ones.
    EXPECT_EQ(jar->cookie_header(Url::parse(server.url("/")).release_value()), "sid=first-host-secret; XSRF-TOKEN=tok%3D; hop=1");
}

// Another port of the same host is another origin: the token stays behind, and so does it
// on a hop to another scheme of the same host (see the table below, as the test server
// speaks no TLS).
TEST_F(HttpClientTest, a_redirect_to_another_port_of_the_same_host_drops_the_anti_forgery_token)
{
    // This is the same address as the fixture's server on another port, so it is another origin.
    TestHttpServer other_port("127.0.0.1");
    server.reply("/start", ScriptedReply::redirect(302, server.url("/same")));
    server.reply("/same", ScriptedReply::redirect(302, other_port.url("/landing")));
    other_port.reply("/landing", ScriptedReply::text(200, "landed"));

    auto response = send_ok(Request::get(server.url("/start")).header("X-XSRF-TOKEN", "tok="));

    EXPECT_EQ(response.url, other_port.url("/landing"));
    auto same = server.requests_to("/same");
    ASSERT_EQ(same.size(), 1u);
    // A hop within one origin keeps the token.
    EXPECT_EQ(same[0].header("X-XSRF-TOKEN"), "tok=");
    auto landed = other_port.requests_to("/landing");
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_FALSE(landed[0].header("X-XSRF-TOKEN").has_value());
}

TEST(RedirectOrigin, only_a_hop_within_one_scheme_host_and_port_keeps_the_origin)
{
    struct Case {
        const char* from;
        const char* to;
        bool keeps;
    };
    // Default ports count as given (80 for http, 443 for https), the host is compared without
    // case, and path and query play no part.
    const Case cases[] = {
        { "http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?c", true },
        { "http://www.example.com/a", "http://www.example.com:80/b", true },
        { "https://www.example.com/a", "https://WWW.example.com:443/b", true },
        { "http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false },
        { "http://127.0.0.1:8080/a", "https://127.0.0.1:8080/a", false },
        { "https://www.example.com/a", "http://www.example.com/a", false },
        { "http://www.example.com/a", "https://www.example.com/a", false },
        { "https://www.example.com/a", "https://www.example.com:8443/a", false },
        { "https://www.example.com/a", "https://editor.example.com/a", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(hop_keeps_origin(Url::parse(c.from).release_value(), Url::parse(c.to).release_value()), c.keeps);
    }
}

TEST_F(HttpClientTest, redirects_after_a_post_follow_the_status_rules)
{
    struct Case {
        int status;
        const char* method_after;
        const char* body_after;
    };
    // 301, 302 and 303 turn the POST into a GET without body or Content-Type, while 307 and 308
    // repeat the method and body.
    const Case cases[] = { { 301, "GET", "" }, { 302, "GET", "" }, { 303, "GET", "" }, { 307, "POST", "payload" }, { 308, "POST", "payload" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        server.clear();
        server.reply("/form", ScriptedReply::redirect(c.status, "/done"));
        server.reply("/done", ScriptedReply::text(200));
        send_ok(Request::post(server.url("/form")).json("payload"));
        auto done = server.requests_to("/done").at(0);
        EXPECT_EQ(done.method, c.method_after);
        EXPECT_EQ(done.body, c.body_after);
        EXPECT_EQ(done.header("Content-Type").has_value(), std::string(c.method_after) == "POST");
    }
}

namespace {

// A form whose one part is the file, checked and read from the disk as it is sent.
MultipartForm form_with_file(const std::filesystem::path& file)
{
    // If the check fails, the form is returned without its part; the failure is already recorded
    // above.
    auto ready = read_file_for_sending(file);
    EXPECT_FALSE(ready.is_error()) << ready.error().message();
    MultipartForm form("b0undary");
    if (!ready.is_error())
        form.add_file("file", "a.pdf", "application/pdf", std::get<CheckedFile>(ready.release_value()));
    return form;
}

std::string form_body(const std::string& content)
{
    // The expected wire form of that one part: opening boundary, part headers, blank line,
    // content, and the closing boundary with its trailing '--'.
    return "--b0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\nContent-Type: application/pdf\r\n\r\n" + content
        + "\r\n--b0undary--\r\n";
}

} // namespace

TEST_F(HttpClientTest, a_file_part_is_read_whole_from_the_disk_and_again_when_a_307_repeats_the_request)
{
    test_support::TempFolder folder;
    // Several of the transfer's pieces, the last one short.
    std::string content((1u << 20) * 3 + 11, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7) ^ (i >> 9));
    auto file = folder.write("a.pdf", content);
    server.reply("/form", ScriptedReply::redirect(307, "/done"));
    server.reply("/done", ScriptedReply::text(200));

    send_ok(Request::post(server.url("/form")).multipart(form_with_file(file)));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& request : seen) {
        SCOPED_TRACE(request.target);
        // Both the POST and its repeat after the 307 carry the whole body, so the file was read
        // again from its start.
        EXPECT_EQ(request.header("Content-Length"), std::to_string(form_body(content).size()));
        EXPECT_TRUE(request.body == form_body(content));
    }
}

TEST_F(HttpClientTest, a_file_part_that_changed_since_its_check_fails_the_request_and_nothing_complete_arrives)
{
    test_support::TempFolder folder;
    auto file = folder.write("a.pdf", std::string(1u << 20, 'x'));
    server.reply("/form", ScriptedReply::text(200));
    auto request = Request::post(server.url("/form")).multipart(form_with_file(file));
    // The file shrinks from 1 MiB to 1000 bytes after the form checked it and before the send
    // reads it.
    ASSERT_EQ(::truncate(file.c_str(), 1000), 0);

    auto response = client.send(request);
    ASSERT_TRUE(response.is_error());
    EXPECT_EQ(response.error().message(), FILE_CHANGED);
    // The server never recorded a request, as the body it got was not complete.
    EXPECT_TRUE(server.requests().empty());

    // The connection that broke off is not the next request's.
    send_ok(Request::post(server.url("/form")).json("{}"));
    // The second request works and is the only one recorded.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, a_redirect_to_another_scheme_is_refused)
{
    server.reply("/evil", ScriptedReply::redirect(302, "file:///etc/passwd"));
    auto response = client.send(Request::get(server.url("/evil")));
    ASSERT_TRUE(response.is_error());
    // Only the error text's mention of the refused scheme is checked, not its full wording.
    EXPECT_NE(response.error().message().find("file"), std::string::npos) << response.error().message();
}

TEST_F(HttpClientTest, transport_failures_carry_libcurls_description)
{
    std::string closed_origin;
    {
        // The server is gone once this block ends, so a connection to its origin is refused.
        TestHttpServer gone;
        closed_origin = gone.origin();
    }
    auto refused = client.send(Request::get(closed_origin + "/"));
    ASSERT_TRUE(refused.is_error());
    EXPECT_NE(refused.error().message().find("Failed to connect to 127.0.0.1"), std::string::npos) << refused.error().message();

    auto malformed = client.send(Request::get("not a url"));
    // Only the failure is checked; its text is not.
    ASSERT_TRUE(malformed.is_error());
}

TEST_F(HttpClientTest, a_body_that_breaks_off_after_the_head_leaves_the_reply_with_the_bodys_error)
{
    ScriptedReply cut = ScriptedReply::text(200, std::string(1000, 'x')).header("X-Reply", "1").header("Set-Cookie", "session=kept; Path=/");
    cut.drop_mid_body = true;
    server.reply("/cut", cut);
    auto response = send_ok(Request::get(server.url("/cut")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.get("X-Reply"), "1");
    ASSERT_TRUE(response.body.is_error());
    // The server sends half of the 1000 bytes before it closes, so libcurl reports the other 500
    // as missing; the status and headers still arrive.
    EXPECT_EQ(response.body.error().message(), "transfer closed with 500 bytes remaining to read");
    // Cookies from the head are stored even though the body failed.
    EXPECT_EQ(jar->cookie_header(Url::parse(server.url("/")).release_value()), "session=kept");
}

TEST_F(HttpClientTest, a_body_the_request_does_not_want_is_neither_kept_nor_read_to_its_end)
{
    auto cut = [](int status) {
        auto reply = ScriptedReply::text(status, std::string(1000, 'x'));
        reply.drop_mid_body = true;
        return reply;
    };
    auto endless = [](int status) {
        auto reply = ScriptedReply::text(status);
        reply.endless_body = true;
        return reply;
    };
    struct Case {
        const char* situation;
        ReplyBody wanted;
        ScriptedReply reply;
        std::optional<std::string> body; // nothing: the body's error
    };
    // Skip gives an empty body whatever arrives, ReadOnSuccess reads only a 2xx and gives an empty
    // body otherwise, and Read keeps the body of any status. An endless body that passes shows it
    // was never read to its end.
    const Case cases[] = {
        { "skipped: endless", ReplyBody::Skip, endless(200), "" },
        { "skipped: cut short", ReplyBody::Skip, cut(200), "" },
        { "skipped: short", ReplyBody::Skip, ScriptedReply::text(200, "small"), "" },
        { "on success: a 404 cut short", ReplyBody::ReadOnSuccess, cut(404), "" },
        { "on success: an endless 500", ReplyBody::ReadOnSuccess, endless(500), "" },
        { "on success: a 201", ReplyBody::ReadOnSuccess, ScriptedReply::text(201, "kept"), "kept" },
        { "on success: a 200 cut short", ReplyBody::ReadOnSuccess, cut(200), std::nullopt },
        { "always: a 404", ReplyBody::Read, ScriptedReply::text(404, "kept"), "kept" },
    };
    size_t cookies = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        auto reply = c.reply;
        // Each case sets a new cookie, c1, c2 and so on, so the jar count below shows each reply's
        // head was handled even when its body was not read.
        server.reply("/r", std::move(reply.header("Set-Cookie", "c" + std::to_string(++cookies) + "=1; Path=/")));
        auto response = send_ok(Request::get(server.url("/r")).reply_body(c.wanted));
        EXPECT_EQ(response.status, c.reply.status);
        if (c.body) {
            ASSERT_FALSE(response.body.is_error()) << response.body.error().message();
            EXPECT_EQ(response.body.value(), *c.body);
        } else {
            EXPECT_TRUE(response.body.is_error());
        }
        EXPECT_EQ(jar->size(), cookies);
    }

    // A redirect hop's body is nobody's, whatever the request wants.
    auto hop = endless(302);
    server.reply("/hop", std::move(hop.header("Location", "/end")));
    server.reply("/end", ScriptedReply::text(200, "end"));
    EXPECT_EQ(send_ok(Request::get(server.url("/hop"))).body.value(), "end");
}

TEST_F(HttpClientTest, a_short_body_nobody_wants_still_leaves_the_connection_for_the_next_request)
{
    server.reply("/page", ScriptedReply::text(200, std::string(4000, 'x')));
    send_ok(Request::get(server.url("/page")).reply_body(ReplyBody::Skip));
    send_ok(Request::get(server.url("/page")));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    // The skipped 4000 bytes do not keep the connection from being used again.
    EXPECT_EQ(seen[0].connection, seen[1].connection);
}

TEST_F(HttpClientTest, keeps_a_connection_open_for_the_next_request)
{
    send_ok(Request::get(server.url("/one")));
    send_ok(Request::post(server.url("/two")).json("{}"));
    ScriptedReply closing = ScriptedReply::text(200);
    closing.close_connection = true;
    server.reply("/three", closing);
    send_ok(Request::get(server.url("/three")));
    send_ok(Request::get(server.url("/four")));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].connection, seen[1].connection);
    EXPECT_EQ(seen[1].connection, seen[2].connection);
    // After /three closes its connection, /four needs a new one.
    EXPECT_NE(seen[2].connection, seen[3].connection);
}

TEST_F(HttpClientTest, is_usable_from_many_threads_at_once)
{
    server.handle("/echo", [](const RecordedRequest& request) {
        // The cookie name takes the number after '=', so /echo?n=703 sets seen703=1.
        return ScriptedReply::text(200, request.target).header("Set-Cookie", "seen" + request.target.substr(request.target.find('=') + 1) + "=1");
    });
    std::atomic<int> correct { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // t * 100 + i gives 80 different numbers (0 to 9, 100 to 109 and so on up to 709),
                // so every call sets a cookie of its own.
                std::string target = "/echo?n=" + std::to_string(t * 100 + i);
                auto response = client.send(Request::get(server.url(target)));
                if (!response.is_error() && !response.value().body.is_error() && response.value().body.value() == target)
                    ++correct;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(correct.load(), 80);
    // One cookie per call means no store from any thread was lost.
    EXPECT_EQ(jar->size(), 80u);
}
