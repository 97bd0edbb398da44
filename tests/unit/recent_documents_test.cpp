/*
 * Checks folders::fetch_recent_documents, which asks the service for up to fifty recent documents
 * and returns each entry exactly as sent. It also checks the load_library command, which lists
 * local library folders beside that account list. A scripted server records each request and
 * replies as told. The tests check the request target and headers, the returned JSON, and the
 * error text for each kind of failure.
 */
#include "folders/recent_documents.h"

#include "support/log_capture.h"
#include "support/service_app.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::test_support;
using Names = std::vector<std::string>;

namespace {

constexpr const char* RECENT_PATH = "/en/document/recent";

class RecentDocuments : public ::testing::Test {
protected:
    // Calls the fetch directly on the app state's HTTP session, so it carries that session's
    // cookies.
    Result<std::vector<folders::CloudDocument>> fetch() { return folders::fetch_recent_documents(*app.state().http_session); }

    ServiceApp app;
};

} // namespace

TEST_F(RecentDocuments, asks_for_fifty_with_the_ajax_origin_and_referer_headers_and_no_token)
{
    // The token reaches the service only as the XSRF-TOKEN cookie, not as a header of its own.
    app.give_token("tok");
    // Entries that are not objects, a string and a number, are still returned as they are.
    app.server().reply(RECENT_PATH, ScriptedReply::json(200, R"({"documents":[{"uuid":"u-2","name":"b"},"x",3],"total":3})"));
    auto documents = fetch();
    ASSERT_FALSE(documents.is_error()) << documents.error().message();
    ASSERT_EQ(documents.value().size(), 3u);
    EXPECT_EQ(documents.value()[0].dump(), R"({"uuid":"u-2","name":"b"})"); // untouched, keys in order
    EXPECT_EQ(documents.value()[1], "x");
    EXPECT_EQ(documents.value()[2], 3);

    auto seen = app.server().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/en/document/recent?limit=50");
    // Header names are checked in the order sent, Host first and Cookie last.
    EXPECT_EQ(seen[0].header_names(), (Names { "Host", "Accept", "X-Requested-With", "Origin", "Referer", "User-Agent", "Cookie" }));
    EXPECT_EQ(seen[0].header("Accept"), "application/json");
    EXPECT_EQ(seen[0].header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(seen[0].header("Origin"), app.server().origin());
    EXPECT_EQ(seen[0].header("Referer"), app.server().origin() + "/en");
    EXPECT_EQ(seen[0].header("Cookie"), "XSRF-TOKEN=tok");
}

TEST_F(RecentDocuments, each_document_is_passed_on_as_it_was_sent_beside_any_other_keys)
{
    // Documents as the page's JSON.parse reads them: a repeated key inside one keeps its
    // first place with its last value.
    const std::vector<std::string> sent = {
        R"({"uuid":"u-1","tags":{"a":1,"a":2},"name":"Plan","name":"Plan v2"})",
        R"([{"x":null,"x":[]},true])",
        R"({"uuid":"u-2","size":12.5,"created_at":"2026-01-02"})",
    };
    std::string listed;
    for (const auto& document : sent)
        listed += (listed.empty() ? "" : ",") + document;
    // Repeated keys outside the documents array, such as total and the pair inside next, do not
    // make the body fail; only documents itself must appear once, as the failure cases show.
    app.server().reply(RECENT_PATH, ScriptedReply::json(200, R"({"total":1,"documents":[)" + listed + R"(],"total":2,"next":{"a":0,"a":1}})"));
    auto documents = fetch();
    ASSERT_FALSE(documents.is_error()) << documents.error().message();
    ASSERT_EQ(documents.value().size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(documents.value()[i].dump(), nlohmann::ordered_json::parse(sent[i]).dump());
}

TEST_F(RecentDocuments, every_failure_has_its_text)
{
    // The connection ends partway through the body after the status and headers arrived.
    ScriptedReply cut = ScriptedReply::json(200, R"({"documents":[]})");
    cut.drop_mid_body = true;
    ScriptedReply cut_401 = ScriptedReply::json(401, R"({"message":"Unauthenticated."})");
    cut_401.drop_mid_body = true;
    struct Case {
        const char* rule;
        ScriptedReply reply;
        const char* text;
    };
    // A non-success status gives the load-files text with its code even if the body is cut, while
    // a 200 whose body is not one object holding a single documents array fails as a decoding
    // error.
    const Case cases[] = {
        { "signed out at the service", ScriptedReply::json(401, R"({"message":"Unauthenticated."})"), "Could not load your files (HTTP 401)." },
        { "server error", ScriptedReply::text(500), "Could not load your files (HTTP 500)." },
        { "a sign-in page instead of JSON", ScriptedReply::text(200, "<html>sign in</html>"), "error decoding response body" },
        { "documents null", ScriptedReply::json(200, R"({"documents":null})"), "error decoding response body" },
        { "documents missing", ScriptedReply::json(200, R"({"items":[]})"), "error decoding response body" },
        { "documents not an array", ScriptedReply::json(200, R"({"documents":{}})"), "error decoding response body" },
        { "documents twice", ScriptedReply::json(200, R"({"documents":[],"documents":[]})"), "error decoding response body" },
        { "text after the value", ScriptedReply::json(200, R"({"documents":[]} x)"), "error decoding response body" },
        { "not an object", ScriptedReply::json(200, "[]"), "error decoding response body" },
        // The head arrived: the client's own text, no network error.
        { "200 whose body breaks off", cut, "transfer closed with 8 bytes remaining to read" },
        { "401 whose body breaks off", cut_401, "Could not load your files (HTTP 401)." },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        app.server().reply(RECENT_PATH, test_case.reply);
        auto documents = fetch();
        ASSERT_TRUE(documents.is_error());
        EXPECT_EQ(documents.error().message(), test_case.text);
    }
}

TEST_F(RecentDocuments, an_empty_list_with_blanks_around_is_a_success)
{
    // Blanks around the JSON are allowed, and an empty array is a result rather than an error.
    app.server().reply(RECENT_PATH, ScriptedReply::json(200, " \n{\"documents\":[]}\n "));
    auto documents = fetch();
    ASSERT_FALSE(documents.is_error());
    EXPECT_TRUE(documents.value().empty());
}

TEST_F(RecentDocuments, load_library_shows_the_folders_and_the_account_part_side_by_side)
{
    auto folder = app.files().make_folder("Docs");
    app.files().write("Docs/b.pdf", "12");
    app.files().write("Docs/A.pdf", "1");
    app.add_library_folder(folder);
    // A folder that does not exist is still listed, flagged missing.
    app.add_library_folder(app.files() / "gone");

    LogCapture log("info");
    auto signed_out = app.call("load_library").value();
    // Signed out, load_library returns the folders with an empty cloud list and a sign-in message,
    // and sends no request.
    EXPECT_TRUE(app.server().requests().empty()); // nothing leaves the machine signed out
    EXPECT_EQ(signed_out["cloud"], nlohmann::json::array());
    EXPECT_EQ(signed_out["cloudError"], "Sign in to see your account files.");
    ASSERT_EQ(signed_out["folders"].size(), 2u);
    const auto& docs = signed_out["folders"][0];
    EXPECT_EQ(docs["name"], "Docs");
    EXPECT_EQ(docs["missing"], false);
    ASSERT_EQ(docs["files"].size(), 2u);
    // A.pdf comes first, and each file carries its full path, name and size in bytes, 1 for the
    // one-character file.
    EXPECT_EQ(docs["files"][0], (nlohmann::json { { "path", (folder / "A.pdf").string() }, { "name", "A.pdf" }, { "size", 1 } }));
    EXPECT_EQ(signed_out["folders"][1]["missing"], true);

    app.sign_in();
    app.server().reply(RECENT_PATH, ScriptedReply::json(200, R"({"documents":[{"uuid":"u-1"}]})"));
    auto fetched = app.call("load_library").value();
    EXPECT_EQ(fetched["cloud"], nlohmann::json::parse(R"([{"uuid":"u-1"}])"));
    EXPECT_EQ(fetched["cloudError"], nullptr);
    EXPECT_EQ(fetched["folders"].size(), 2u);

    log.clear();
    app.server().reply(RECENT_PATH, ScriptedReply::text(500));
    // A failed account fetch does not reject the command: the error text goes into cloudError and
    // the log, and the folders are still returned.
    auto failed = app.call("load_library");
    EXPECT_FALSE(failed.rejected());
    EXPECT_EQ(failed.value()["cloud"], nlohmann::json::array());
    EXPECT_EQ(failed.value()["cloudError"], "Could not load your files (HTTP 500).");
    EXPECT_EQ(failed.value()["folders"][0]["files"].size(), 2u);
    EXPECT_TRUE(log.contains("[library] could not list account files: Could not load your files (HTTP 500)."));
}
