/*
 * Tests download_document, which fetches a document's bytes with GET /api/document/<uuid>/download
 * through the session of a ServiceApp backed by a scripted server. The tests check the exact
 * header names and order, that the stored token is sent percent-decoded, the error text for each
 * kind of failure, and that any uuid is encoded as one path segment.
 */
#include "folders/document_download.h"

#include "support/service_app.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::test_support;
using Names = std::vector<std::string>;

namespace {

class DocumentDownload : public ::testing::Test {
protected:
    // Each call goes through the app's shared HTTP session, so token and cookie state set by
    // give_token carries into the request.
    Result<std::string> download(std::string_view uuid) { return folders::download_document(*app.state().http_session, uuid); }

    ServiceApp app;
};

} // namespace

TEST_F(DocumentDownload, fetches_the_bytes_with_the_token_and_the_headers_in_order)
{
    // The explicit length keeps the embedded NUL, so the check proves the body comes back byte for
    // byte, including NUL, 0xFF and CRLF.
    const std::string pdf("%PDF-1.7\0\xff\r\n%%EOF", 17);
    // The stored token is percent-encoded; the header carries it decoded, so "tok%2Bx%3D" is sent
    // as "tok+x=".
    app.give_token("tok%2Bx%3D");
    app.server().reply("/api/document/u-1/download", ScriptedReply::text(200, pdf).header("Content-Type", "application/pdf"));
    auto bytes = download("u-1");
    ASSERT_FALSE(bytes.is_error()) << bytes.error().message();
    EXPECT_EQ(bytes.value(), pdf);

    auto seen = app.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/api/document/u-1/download");
    EXPECT_EQ(seen[0].header_names(),
        (Names { "Host", "Accept", "X-Requested-With", "X-XSRF-TOKEN", "Origin", "Referer", "User-Agent", "Cookie" }));
    EXPECT_EQ(seen[0].header("Accept"), "application/pdf");
    EXPECT_EQ(seen[0].header("X-XSRF-TOKEN"), "tok+x=");
    EXPECT_EQ(seen[0].header("Origin"), app.server().origin());
    EXPECT_EQ(seen[0].header("Referer"), app.server().origin() + "/en");
}

// With no token the header is still sent, empty. Exactly one request reaches the server, so no
// extra request is made to fetch a token first.
TEST_F(DocumentDownload, without_a_token_it_is_sent_empty_and_nothing_primes)
{
    app.server().reply("/api/document/u-1/download", ScriptedReply::text(200, "x"));
    ASSERT_FALSE(download("u-1").is_error());
    auto seen = app.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("X-XSRF-TOKEN"), "");
}

TEST_F(DocumentDownload, failures_name_the_status_the_network_or_the_broken_body)
{
    app.server().reply("/api/document/gone/download", ScriptedReply::text(404, "missing"));
    app.server().reply("/api/document/u-1/download", ScriptedReply::json(401, R"({"message":"Unauthenticated."})"));
    EXPECT_EQ(download("gone").error().message(), "Download failed: HTTP 404");
    EXPECT_EQ(download("u-1").error().message(), "Download failed: HTTP 401");
    // A path with no scripted reply is answered 404 by the test server, and that surfaces the same
    // way.
    EXPECT_EQ(download("never-scripted").error().message(), "Download failed: HTTP 404");

    // The head decides: a failed status reads no body, a body that breaks off after a 2xx
    // head is the client's own text.
    auto cut = [](int status) {
        auto reply = ScriptedReply::text(status, "%PDF-1.7 x");
        reply.drop_mid_body = true;
        return reply;
    };
    app.server().reply("/api/document/cut-404/download", cut(404));
    app.server().reply("/api/document/cut-200/download", cut(200));
    EXPECT_EQ(download("cut-404").error().message(), "Download failed: HTTP 404");
    // A 404 head fails on its status before any body is read. A 200 head whose body breaks off
    // reports the transport's own text about the missing bytes.
    EXPECT_EQ(download("cut-200").error().message(), "transfer closed with 5 bytes remaining to read");

    app.server().clear();
    app.give_token("a%0Ab"); // decodes to a line feed: no valid header value
    // A token decoding to a line feed cannot be a header value, so the request is refused before
    // sending and the server sees nothing.
    EXPECT_EQ(download("u-1").error().message(), "Network error: builder error: invalid value for header \"X-XSRF-TOKEN\"");
    EXPECT_TRUE(app.server().requests().empty());
}

TEST_F(DocumentDownload, a_uuid_from_a_page_can_only_name_a_document)
{
    app.server().reply("/api/document/u-1/download", ScriptedReply::text(200, "doc"));
    // Each uuid is sent as one encoded segment, so slashes, '?', '#', spaces and a bare ".."
    // cannot reach another route. The errors from these unscripted paths are ignored.
    for (const char* uuid : { "../../en/account?x=", "..", "u-1/download#", "u 1" })
        (void)download(uuid);
    Names targets;
    for (const auto& request : app.server().requests())
        targets.push_back(request.target);
    EXPECT_EQ(targets,
        (Names { "/api/document/..%2F..%2Fen%2Faccount%3Fx%3D/download", "/api/document/%2E%2E/download",
            "/api/document/u-1%2Fdownload%23/download", "/api/document/u%201/download" }));
}
