#include "folders/folder_library.h"

#include "support/log_capture.h"
#include "support/service_app.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::test_support;
using Strings = std::vector<std::string>;
using std::filesystem::path;

namespace {

class OpeningCommands : public ::testing::Test {
protected:
    OpeningCommands() { app.give_token("tok"); }

    static nlohmann::json with_path(const path& p) { return { { "path", p.string() } }; }
    static nlohmann::json with_uuid(std::string_view uuid) { return { { "uuid", uuid } }; }
    std::vector<std::string> navigations() { return app.shell().window()->navigations(); }
    size_t uploads() { return app.server().requests_to("/en/document/upload").size(); }

    ServiceApp app;
};

} // namespace

TEST_F(OpeningCommands, signed_out_every_one_asks_to_sign_in_and_does_nothing)
{
    auto pdf = app.pdf("Docs/a.pdf");
    app.add_library_folder(app.files() / "Docs");
    EXPECT_EQ(app.call("upload_local_file", with_path(pdf)).error(), "Please sign in first.");
    EXPECT_EQ(app.call("open_cloud_document", with_uuid("u-1")).error(), "Please sign in first.");
    EXPECT_EQ(app.call("open_pdf_dialog").error(), "Please sign in first.");
    EXPECT_TRUE(app.shell().dialogs().empty());
    EXPECT_TRUE(app.server().requests().empty());
    EXPECT_TRUE(navigations().empty());
}

TEST_F(OpeningCommands, upload_local_file_uploads_a_library_pdf_binds_it_and_opens_the_editor)
{
    app.sign_in();
    app.add_library_folder(app.files() / "Docs");
    auto pdf = app.pdf("Docs/Scan.PDF", "%PDF-scan");
    app.accept_uploads("u-1");
    LogCapture log("info");

    auto opened = app.call("upload_local_file", with_path(pdf));
    EXPECT_FALSE(opened.rejected()) << opened.error();
    EXPECT_EQ(opened.value(), nullptr);
    EXPECT_EQ(lookup_local_path(app.state(), "u-1"), pdf);
    EXPECT_EQ(navigations(), Strings { ServiceApp::editor_page("u-1") });
    EXPECT_TRUE(log.contains("[nav] opening editor at " + ServiceApp::editor_page("u-1")));
    auto sent = app.server().requests_to("/en/document/upload");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body.find("%PDF-scan"), std::string::npos);

    // The same file twice: two uploads, both bound to it.
    app.accept_uploads("u-2");
    EXPECT_FALSE(app.call("upload_local_file", with_path(pdf)).rejected());
    EXPECT_EQ(lookup_local_path(app.state(), "u-1"), pdf);
    EXPECT_EQ(lookup_local_path(app.state(), "u-2"), pdf);
    EXPECT_EQ(navigations().back(), ServiceApp::editor_page("u-2"));
}

TEST_F(OpeningCommands, upload_local_file_refuses_what_the_library_does_not_list_before_reading_it)
{
    app.sign_in();
    app.accept_uploads("u-1");
    auto library = app.files().make_folder("Docs");
    app.add_library_folder(library);
    app.pdf("Docs/old/nested.pdf");
    app.pdf("Docs/notes.txt");
    app.pdf("Docs/a.pdf.tmp");
    app.files().make_folder("Docs/folder.pdf");
    auto outside = app.pdf("Elsewhere/private.pdf");
    std::filesystem::create_symlink(outside, library / "link.pdf"); // the listing shows it

    struct Case {
        path requested;
        bool refused;
    };
    const Case cases[] = {
        { outside, true },
        { library / "old" / "nested.pdf", true }, // in a subfolder
        { library / ".." / "Elsewhere" / "private.pdf", true }, // climbing out by ".."
        { library / "notes.txt", true },
        { library / "a.pdf.tmp", true },
        { library / "folder.pdf", true },
        { library / "missing.pdf", true },
        { "/etc/passwd", true },
        { "relative.pdf", true },
        { library / "link.pdf", false },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.requested.string());
        auto probe = app.call("upload_local_file", with_path(test_case.requested));
        if (test_case.refused)
            EXPECT_EQ(probe.error(), folders::NOT_A_LIBRARY_PDF);
        else
            EXPECT_FALSE(probe.rejected()) << probe.error();
    }
    EXPECT_EQ(uploads(), 1u);
    EXPECT_EQ(navigations().size(), 1u);
}

TEST_F(OpeningCommands, a_failed_upload_binds_nothing_and_stays_on_the_page)
{
    app.sign_in();
    app.add_library_folder(app.files() / "Docs");
    auto pdf = app.pdf("Docs/big.pdf");
    app.server().reply("/en/document/upload", ScriptedReply::json(413, "{}"));
    EXPECT_EQ(app.call("upload_local_file", with_path(pdf)).error(), "Upload failed: HTTP 413");
    app.server().reply("/en/document/upload", ScriptedReply::json(200, R"({"uuid":null})"));
    EXPECT_EQ(app.call("upload_local_file", with_path(pdf)).error(), "Upload response missing uuid.");
    EXPECT_TRUE(navigations().empty());
}

TEST_F(OpeningCommands, without_a_main_window_the_upload_is_still_bound)
{
    app.sign_in();
    app.add_library_folder(app.files() / "Docs");
    auto pdf = app.pdf("Docs/a.pdf");
    app.accept_uploads("u-9");
    app.shell().set_main_window_present(false);
    LogCapture log("info");
    EXPECT_EQ(app.call("upload_local_file", with_path(pdf)).value(), nullptr);
    EXPECT_EQ(lookup_local_path(app.state(), "u-9"), pdf);
    EXPECT_FALSE(log.contains("[nav] opening editor at " + ServiceApp::editor_page("u-9")));
    EXPECT_TRUE(navigations().empty());
}

TEST_F(OpeningCommands, open_cloud_document_navigates_to_the_uuid_as_given_and_binds_nothing)
{
    app.sign_in();
    remember_upload(app.state(), "u-1", "/home/ada/a.pdf");
    LogCapture log("info");
    EXPECT_EQ(app.call("open_cloud_document", with_uuid("u-1")).value(), nullptr);
    EXPECT_EQ(app.call("open_cloud_document", with_uuid("cloud-only")).value(), nullptr);
    EXPECT_EQ(navigations(), (Strings { ServiceApp::editor_page("u-1"), ServiceApp::editor_page("cloud-only") }));
    EXPECT_EQ(log.messages(), (Strings { "[nav] opening editor at " + ServiceApp::editor_page("u-1"),
                                  "[nav] opening editor at " + ServiceApp::editor_page("cloud-only") }));
    EXPECT_EQ(lookup_local_path(app.state(), "u-1"), path("/home/ada/a.pdf"));
    EXPECT_EQ(lookup_local_path(app.state(), "cloud-only"), std::nullopt);

    // A uuid that makes no URL is silently not navigated.
    EXPECT_EQ(app.call("open_cloud_document", with_uuid("bad uuid\n")).value(), nullptr);
    app.shell().set_main_window_present(false);
    EXPECT_EQ(app.call("open_cloud_document", with_uuid("u-2")).value(), nullptr);
    EXPECT_EQ(navigations().size(), 2u);
    EXPECT_TRUE(app.server().requests().empty());
}

TEST_F(OpeningCommands, open_pdf_dialog_asks_for_one_pdf_and_opens_the_picked_file)
{
    app.sign_in();
    auto pdf = app.pdf("Anywhere/picked.pdf"); // the dialog may pick any file
    app.accept_uploads("u-4");
    app.shell().script_dialog_answer(pdf);
    auto opened = app.call("open_pdf_dialog");
    EXPECT_FALSE(opened.rejected()) << opened.error();
    EXPECT_EQ(opened.value(), nullptr);

    ASSERT_EQ(app.shell().dialogs().size(), 1u);
    auto request = app.shell().dialogs()[0];
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::OpenFile);
    EXPECT_EQ(request.title, "Open PDF");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "PDF Documents");
    EXPECT_EQ(request.filters[0].extensions, Strings { "pdf" });
    EXPECT_TRUE(request.suggested_name.empty());
    EXPECT_EQ(lookup_local_path(app.state(), "u-4"), pdf);
    EXPECT_EQ(navigations(), Strings { ServiceApp::editor_page("u-4") });
}

TEST_F(OpeningCommands, open_pdf_dialog_answers_null_for_a_cancel_a_lost_answer_or_a_url_naming_no_file)
{
    app.sign_in();
    struct Case {
        const char* rule;
        bool close;
        DialogAnswer answer;
    };
    const Case cases[] = {
        { "cancelled", false, std::nullopt },
        { "the dialog never opened", true, std::nullopt },
        { "a remote item", false, path("sftp://host/a.pdf") },
        { "a network file URL", false, path("file://server/share/a.pdf") },
    };
    LogCapture log("debug");
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        if (test_case.close)
            app.shell().script_dialog_closed();
        else
            app.shell().script_dialog_answer(test_case.answer);
        auto probe = app.call("open_pdf_dialog");
        EXPECT_FALSE(probe.rejected()) << probe.error();
        EXPECT_EQ(probe.value(), nullptr);
    }
    EXPECT_TRUE(log.messages().empty());
    EXPECT_TRUE(app.server().requests().empty());
    EXPECT_TRUE(navigations().empty());
}

TEST_F(OpeningCommands, open_pdf_dialog_takes_a_local_file_url_and_reports_the_upload_failure)
{
    app.sign_in();
    auto pdf = app.pdf("My Docs/a.pdf");
    app.accept_uploads("u-5");
    app.shell().script_dialog_answer(path("file://" + (app.files() / "My%20Docs" / "a.pdf").string()));
    EXPECT_FALSE(app.call("open_pdf_dialog").rejected());
    EXPECT_EQ(lookup_local_path(app.state(), "u-5"), pdf);

    app.shell().script_dialog_answer(app.files() / "vanished.pdf");
    EXPECT_EQ(app.call("open_pdf_dialog").error(), "No such file or directory (os error 2)");
}

TEST_F(OpeningCommands, open_pdf_dialog_holds_no_thread_while_open_and_each_call_gets_its_own_answer)
{
    app.sign_in();
    auto first_pdf = app.pdf("first.pdf");
    app.accept_uploads("u-6");
    auto first = app.start("open_pdf_dialog");
    ASSERT_TRUE(app.shell().wait_for_dialogs(1)); // the first held dialog is the first call's
    auto second = app.start("open_pdf_dialog");
    ASSERT_TRUE(app.shell().wait_for_dialogs(2));
    EXPECT_EQ(app.shell().held_dialogs(), 2u);
    EXPECT_FALSE(first.answered());

    // Signing out meanwhile does not matter: the check ran before the dialog.
    set_signed_in(app.state(), false);
    ASSERT_TRUE(app.shell().answer_held_dialog(first_pdf));
    ASSERT_TRUE(first.wait());
    EXPECT_FALSE(first.rejected()) << first.error();
    EXPECT_EQ(lookup_local_path(app.state(), "u-6"), first_pdf);
    EXPECT_FALSE(second.answered());
    ASSERT_TRUE(app.shell().answer_held_dialog(std::nullopt));
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.value(), nullptr);
    EXPECT_EQ(uploads(), 1u);
}
