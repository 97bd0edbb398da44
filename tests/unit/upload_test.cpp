/*
 * Drives upload_pdf against the test server and checks the exact request it sends, the uuid it
 * takes from the reply, the error text for each kind of failure, and what it logs. The UploadTest
 * fixture gives each test a fresh session, task runtime, temporary folder and log capture. The
 * server is held by reference and cleared in the constructor before each test. give_token puts a
 * token cookie in the session's jar for the server's origin; tests that skip it see upload_pdf
 * first prime the session with a request to /en. upload_file_name is checked on its own for the
 * part's file name.
 */
#include "auth/upload.h"
#include "support/log_capture.h"
#include "support/pipe_writer.h"
#include "support/service_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace lumivane;
using namespace lumivane::auth;
using test_support::LogCapture;
using test_support::ScriptedReply;
using test_support::TempFolder;
using test_support::TestHttpServer;
using test_support::write_file;
using Names = std::vector<std::string>;

namespace {

constexpr const char* UPLOAD_PATH = "/en/document/upload";

class UploadTest : public ::testing::Test {
protected:
    // The server is not owned by the fixture, so clear() drops the replies and requests left over
    // from earlier tests.
    UploadTest()
        : server(test_support::service_server())
        , session(HttpSession::create().release_value())
    {
        server.clear();
    }

    // Writes the bytes to a file in the temporary folder and returns its path; the short default
    // suits tests where the content does not matter.
    std::filesystem::path pdf(const std::string& name, const std::string& bytes = "%PDF-1.7\n")
    {
        auto file = folder.path() / name;
        write_file(file, bytes);
        return file;
    }

    void give_token(std::string_view value)
    {
        // The value goes into the jar as given; the tests pass percent-encoded values and expect
        // the header to carry them decoded, so tok%3D becomes tok=.
        auto field = "XSRF-TOKEN=" + std::string(value) + "; Path=/";
        session->cookie_jar->store_response_cookies(Url::parse(server.origin()).release_value(), { field });
    }

    TestHttpServer& server;
    std::shared_ptr<HttpSession> session;
    TaskRuntime runtime;
    TempFolder folder;
    // Captures log lines at info level, where the upload's success line is written.
    LogCapture logs { "info" };
};

} // namespace

TEST_F(UploadTest, posts_the_file_unchanged_as_one_multipart_part_with_the_headers_in_order)
{
    // The explicit length keeps the NUL byte and everything after it, which a C string would cut
    // off; the line that looks like a boundary shows the file is copied verbatim, not escaped.
    const std::string bytes = std::string("%PDF-1.7\r\n--not-a-boundary\r\n\0\xff binary", 36);
    auto file = pdf("Quarterly report.pdf", bytes);
    give_token("tok%3D");
    server.reply(UPLOAD_PATH, ScriptedReply::json(200, R"({"uuid":"0b6e4f2a-uuid","name":"x"})"));

    auto uuid = upload_pdf(*session, runtime, file);
    ASSERT_FALSE(uuid.is_error()) << uuid.error().message();
    EXPECT_EQ(uuid.value(), "0b6e4f2a-uuid");

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, UPLOAD_PATH);
    // The list fixes both the full set of headers and their order: an added, missing or reordered
    // header fails it.
    EXPECT_EQ(seen[0].header_names(), (Names { "Host", "Accept", "X-XSRF-TOKEN", "X-Requested-With", "Origin", "Referer", "Content-Type", "User-Agent", "Cookie", "Content-Length" }));
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("X-XSRF-TOKEN"), "tok=");
    EXPECT_EQ(seen[0].header("Origin"), server.origin());
    EXPECT_EQ(seen[0].header("Referer"), server.origin() + "/en");

    auto content_type = seen[0].header("Content-Type").value_or("");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(content_type.starts_with(prefix)) << content_type;
    // The boundary can only be learned from Content-Type. The body must then be exactly one part
    // framed by it, ending with the closing delimiter and a CRLF.
    auto boundary = content_type.substr(prefix.size());
    EXPECT_EQ(seen[0].body,
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Quarterly report.pdf\"\r\nContent-Type: application/pdf\r\n\r\n"
            + bytes + "\r\n--" + boundary + "--\r\n");
    EXPECT_EQ(seen[0].header("Content-Length"), std::to_string(seen[0].body.size()));
    EXPECT_TRUE(logs.contains("[upload] " + file.string() + " \u2192 uuid 0b6e4f2a-uuid"));
}

TEST_F(UploadTest, a_file_of_many_megabytes_arrives_unchanged)
{
    // Large enough to be read by several threads at once.
    std::string bytes((17u << 20) + 5, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 12));
    auto file = pdf("big.pdf", bytes);
    give_token("t");
    server.reply(UPLOAD_PATH, ScriptedReply::json(200, R"({"uuid":"big-uuid"})"));

    auto uuid = upload_pdf(*session, runtime, file);
    ASSERT_FALSE(uuid.is_error()) << uuid.error().message();
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    // The file starts after the part's blank line (hence head_end + 4) and ends before the last
    // CRLF and delimiter, so the gap between the two equals its length.
    auto head_end = seen[0].body.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    auto tail = seen[0].body.rfind("\r\n--");
    ASSERT_NE(tail, std::string::npos);
    EXPECT_EQ(tail - (head_end + 4), bytes.size());
    EXPECT_TRUE(seen[0].body.compare(head_end + 4, bytes.size(), bytes) == 0);
}

// A pipe named like a PDF would hold the upload until a writer came, for good if none does:
// it is refused at once, and nothing is sent.
TEST_F(UploadTest, a_named_pipe_is_refused_without_waiting_and_nothing_is_sent)
{
    auto pipe = folder.path() / "from a pipe.pdf";
    // Opening a named pipe for reading blocks until a writer opens it, so the upload has to refuse
    // it by its file type without opening it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    give_token("t");
    auto uuid = upload_pdf(*session, runtime, pipe);
    ASSERT_TRUE(uuid.is_error());
    EXPECT_EQ(uuid.error().message(), pipe.string() + " is not a regular file");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UploadTest, a_file_that_fails_while_it_is_sent_is_told_as_the_files_own_failure)
{
    // The priming request comes after the file was checked and before it is sent: the
    // file shrinks in between, so its reads fail as the upload goes out.
    auto file = pdf("shrinking.pdf", std::string(1u << 20, 'p'));
    // No token is given, so priming runs and this handler is called between the file's check and
    // its sending.
    server.handle("/en", [&](const test_support::RecordedRequest&) {
        std::filesystem::resize_file(file, 1000);
        return ScriptedReply::text(200, "<html>").header("Set-Cookie", "XSRF-TOKEN=primed; Path=/");
    });
    server.reply(UPLOAD_PATH, ScriptedReply::json(200, R"({"uuid":"u"})"));

    auto uuid = upload_pdf(*session, runtime, file);
    ASSERT_TRUE(uuid.is_error());
    // The failure is reported as the file's own error, not as a network error, and nothing is
    // logged, unlike a rejection by the server.
    EXPECT_EQ(uuid.error().message(), FILE_CHANGED);
    EXPECT_TRUE(logs.messages().empty());
}

TEST_F(UploadTest, the_first_upload_of_a_fresh_session_primes_it_once)
{
    server.reply("/en", ScriptedReply::text(200, "<html>").header("Set-Cookie", "XSRF-TOKEN=primed; Path=/"));
    server.reply(UPLOAD_PATH, ScriptedReply::json(201, R"({"uuid":"u-1"})"));
    auto file = pdf("a.pdf");

    // The second upload finds the primed token in the jar, giving three requests in all: one to
    // /en and two uploads.
    ASSERT_EQ(upload_pdf(*session, runtime, file).value(), "u-1");
    ASSERT_EQ(upload_pdf(*session, runtime, file).value(), "u-1");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/en");
    // The priming request asks for HTML, while the upload asks for JSON.
    EXPECT_EQ(seen[0].header("Accept"), "text/html");
    EXPECT_EQ(seen[1].target, UPLOAD_PATH);
    EXPECT_EQ(seen[1].header("X-XSRF-TOKEN"), "primed");
    EXPECT_EQ(seen[2].target, UPLOAD_PATH);
}

TEST_F(UploadTest, without_a_token_after_priming_the_upload_goes_out_with_an_empty_one)
{
    // No /en reply is scripted and no token is given, so priming yields no token; the upload still
    // goes out, with an empty X-XSRF-TOKEN.
    server.reply(UPLOAD_PATH, ScriptedReply::json(200, R"({"uuid":"u-2"})"));
    EXPECT_EQ(upload_pdf(*session, runtime, pdf("a.pdf")).value(), "u-2");
    auto uploads = server.requests_to(UPLOAD_PATH);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("X-XSRF-TOKEN"), "");
    // Priming is tried only once, even though it brought no token.
    EXPECT_EQ(server.requests_to("/en").size(), 1u);
}

TEST_F(UploadTest, each_failure_has_its_text)
{
    struct Case {
        const char* situation;
        ScriptedReply reply;
        std::string expected;
        bool warns;
    };
    // drop_mid_body makes the server break off the body. A 200 then fails with the transfer error,
    // while for a 413 the status alone decides and the broken body does not matter.
    ScriptedReply cut = ScriptedReply::json(200, R"({"uuid":"u-3"})");
    cut.drop_mid_body = true;
    ScriptedReply cut_413 = ScriptedReply::json(413, R"({"message":"Too large."})");
    cut_413.drop_mid_body = true;
    // warns marks the rows where the server answered with a rejecting status; only those write the
    // rejected line, while a 200 whose body cannot be used logs nothing.
    const Case cases[] = {
        { "419", ScriptedReply::text(419), "Upload failed: HTTP 419", true },
        { "422", ScriptedReply::json(422, R"({"message":"bad"})"), "Upload failed: HTTP 422", true },
        { "413", ScriptedReply::text(413), "Upload failed: HTTP 413", true },
        { "uuid null", ScriptedReply::json(200, R"({"uuid":null})"), "Upload response missing uuid.", false },
        { "uuid absent", ScriptedReply::json(200, R"({"id":"x"})"), "Upload response missing uuid.", false },
        { "HTML body", ScriptedReply::text(200, "<html>hello</html>"), "error decoding response body", false },
        { "uuid twice", ScriptedReply::json(200, R"({"uuid":"a","uuid":"b"})"), "error decoding response body", false },
        { "text after the JSON", ScriptedReply::json(200, R"({"uuid":"a"} x)"), "error decoding response body", false },
        { "uuid a number", ScriptedReply::json(200, R"({"uuid":7})"), "error decoding response body", false },
        { "not an object", ScriptedReply::json(200, R"(["uuid"])"), "error decoding response body", false },
        { "200 whose body breaks off", cut, "transfer closed with 7 bytes remaining to read", false },
        { "413 whose body breaks off", cut_413, "Upload failed: HTTP 413", true },
    };
    give_token("t");
    auto file = pdf("a.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // Each row clears the server and the logs, so the checks see only that row's request and
        // messages.
        server.clear();
        logs.clear();
        server.reply(UPLOAD_PATH, c.reply);
        auto result = upload_pdf(*session, runtime, file);
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), c.expected);
        auto messages = logs.messages();
        if (c.warns)
            EXPECT_EQ(messages, (Names { "[upload] " + server.origin() + " rejected " + file.string() + ": HTTP " + std::to_string(c.reply.status) }));
        else
            EXPECT_TRUE(messages.empty());
    }
}

// Duplicates are refused only for the uuid key: other keys, nested or not, may repeat and may hold
// any JSON type.
TEST_F(UploadTest, keys_beside_the_uuid_may_hold_anything_and_repeat)
{
    give_token("t");
    server.reply(UPLOAD_PATH, ScriptedReply::json(201, R"({"meta":{"k":1,"k":2},"uuid":"u-4","x":[],"x":null})"));
    auto uploaded = upload_pdf(*session, runtime, pdf("a.pdf"));
    ASSERT_FALSE(uploaded.is_error()) << uploaded.error().message();
    EXPECT_EQ(uploaded.value(), "u-4");
}

TEST_F(UploadTest, an_unreadable_file_or_an_unsendable_token_sends_nothing)
{
    // A missing path gives the operating system's error text; the folder itself gets the same
    // refusal as the pipe.
    auto missing = upload_pdf(*session, runtime, folder.path() / "gone.pdf");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    auto folder_itself = upload_pdf(*session, runtime, folder.path());
    ASSERT_TRUE(folder_itself.is_error());
    EXPECT_EQ(folder_itself.error().message(), folder.path().string() + " is not a regular file");

    // The percent-encoded value decodes to a line feed, which a header cannot carry, so the
    // request is refused before anything reaches the server.
    give_token("line%0Afeed");
    auto refused = upload_pdf(*session, runtime, pdf("a.pdf"));
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error().message(), "Network error: builder error: invalid value for header \"X-XSRF-TOKEN\"");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(logs.messages().empty());
}

TEST_F(UploadTest, the_part_carries_the_file_name_as_text)
{
    server.reply(UPLOAD_PATH, ScriptedReply::json(200, R"({"uuid":"u"})"));
    give_token("t");
    // Quotes in the name come out percent-encoded in the filename parameter, while the accented
    // letters stay as their UTF-8 bytes.
    ASSERT_FALSE(upload_pdf(*session, runtime, pdf("Résumé \"final\".pdf")).is_error());
    auto body = server.requests().at(0).body;
    EXPECT_NE(body.find("filename=\"R\xC3\xA9sum\xC3\xA9 %22final%22.pdf\"\r\n"), std::string::npos) << body.substr(0, 200);

    struct Case {
        const char* path;
        const char* name;
    };
    // The name is the path's last component once trailing slashes and dot segments are dropped. A
    // path ending in .., the root and the empty path have no such name and fall back to
    // document.pdf, and an invalid byte is replaced.
    const Case cases[] = {
        { "/docs/report.pdf", "report.pdf" },
        { "/docs/report.pdf/", "report.pdf" },
        { "/docs/./", "docs" },
        { "/docs/..", "document.pdf" },
        { "/", "document.pdf" },
        { "", "document.pdf" },
        { "/docs/bad\xff.pdf", "bad\xEF\xBF\xBD.pdf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(upload_file_name(c.path), c.name) << c.path;
}
