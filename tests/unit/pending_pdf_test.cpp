/*
 * Exercises the pending-PDF flow against a scripted service app. A PDF set aside before sign-in is
 * uploaded, bound to the document id the service returns, and opened in the editor.
 * open_pending_after_sign_in consumes the slot whenever a main window exists and falls back to the
 * welcome page on failure. open_pending_when_signed_in and upload_pending_pdf leave the PDF
 * pending while signed out. on_second_instance presents the window and hands any PDF argument to a
 * follow-up task. Each test reads the window's navigations, the upload requests and the slot.
 */
#include "folders/pending_pdf.h"

#include "support/log_capture.h"
#include "support/service_app.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test_support;
using Strings = std::vector<std::string>;
using std::filesystem::path;

namespace {

constexpr const char* WELCOME = "lumivane://localhost/welcome.html";

class PendingPdf : public ::testing::Test {
protected:
    // Every test starts with token tok, yet being signed in is a separate state set through
    // app.sign_in().
    PendingPdf() { app.give_token("tok"); }

    std::vector<std::string> navigations() { return app.shell().window()->navigations(); }
    // Counts requests to the upload path, so zero means no upload was even attempted.
    size_t uploads() { return app.server().requests_to("/en/document/upload").size(); }

    ServiceApp app;
};

} // namespace

TEST_F(PendingPdf, after_sign_in_uploads_the_pending_pdf_binds_it_and_opens_the_editor)
{
    auto pdf = app.pdf("Scan.PDF");
    set_pending_pdf(app.state(), pdf);
    app.accept_uploads("u-7");
    LogCapture log("info");
    // After sign-in the slot is taken and the file uploaded, the returned id u-7 is bound to the
    // local path, and the window goes to that document's editor page.
    folders::open_pending_after_sign_in(app.handle());

    EXPECT_EQ(navigations(), Strings { ServiceApp::editor_page("u-7") });
    EXPECT_EQ(lookup_local_path(app.state(), "u-7"), pdf);
    EXPECT_EQ(take_pending_pdf(app.state()), std::nullopt);
    EXPECT_TRUE(log.contains("[nav] opening editor at https://editor.lumivane.test/en/u-7"));
    EXPECT_EQ(uploads(), 1u);
}

TEST_F(PendingPdf, after_sign_in_with_nothing_pending_shows_the_home_page)
{
    folders::open_pending_after_sign_in(app.handle());
    EXPECT_EQ(navigations(), Strings { WELCOME });
    EXPECT_TRUE(app.server().requests().empty());
}

TEST_F(PendingPdf, a_failed_upload_after_sign_in_is_logged_drops_the_pdf_and_shows_the_home_page)
{
    // The folder's .pdf name gets it past the argument check, but the upload step refuses it as
    // not a regular file before any request.
    auto folder = app.files().make_folder("scans.pdf"); // a folder passes the argument test
    set_pending_pdf(app.state(), folder);
    LogCapture log("warn");
    folders::open_pending_after_sign_in(app.handle());
    EXPECT_EQ(navigations(), Strings { WELCOME });
    EXPECT_EQ(log.messages(), Strings { "post-auth upload failed: " + folder.string() + " is not a regular file" });
    // The warning is logged under the commands target.
    EXPECT_NE(log.lines()[0].find("WARN  lumivane_desktop_lib::commands]"), std::string::npos);
    EXPECT_EQ(take_pending_pdf(app.state()), std::nullopt);
    EXPECT_EQ(uploads(), 0u);

    // The service refusing it ends the same way.
    set_pending_pdf(app.state(), app.pdf("a.pdf"));
    // Here the file is fine but the service answers 413, so the failure is an HTTP error and no id
    // gets bound.
    app.server().reply("/en/document/upload", ScriptedReply::json(413, "{}"));
    log.clear();
    folders::open_pending_after_sign_in(app.handle());
    EXPECT_TRUE(log.contains("post-auth upload failed: Upload failed: HTTP 413"));
    // Each failed run adds one more welcome navigation.
    EXPECT_EQ(navigations(), (Strings { WELCOME, WELCOME }));
    EXPECT_EQ(lookup_local_path(app.state(), "u-7"), std::nullopt);
}

TEST_F(PendingPdf, without_a_main_window_the_pdf_stays_pending)
{
    auto pdf = app.pdf("a.pdf");
    set_pending_pdf(app.state(), pdf);
    // With no main window, none of the three calls consumes the slot or uploads, even after
    // sign-in.
    app.shell().set_main_window_present(false);
    folders::open_pending_after_sign_in(app.handle());
    folders::open_pending_when_signed_in(app.handle());
    app.sign_in();
    folders::open_pending_when_signed_in(app.handle());
    EXPECT_EQ(take_pending_pdf(app.state()), pdf);
    EXPECT_EQ(uploads(), 0u);
}

TEST_F(PendingPdf, the_follow_up_opens_only_when_signed_in)
{
    auto pdf = app.pdf("a.pdf");
    app.accept_uploads("u-1");
    set_pending_pdf(app.state(), pdf);
    // Signed out, this leaves the slot as it is and navigates nowhere.
    folders::open_pending_when_signed_in(app.handle());
    EXPECT_TRUE(navigations().empty());
    EXPECT_EQ(uploads(), 0u);

    app.sign_in();
    folders::open_pending_when_signed_in(app.handle());
    EXPECT_EQ(navigations(), Strings { ServiceApp::editor_page("u-1") });
    EXPECT_EQ(take_pending_pdf(app.state()), std::nullopt);
}

TEST_F(PendingPdf, a_second_launch_while_signed_in_opens_its_pdf_and_brings_the_window_forward)
{
    app.sign_in();
    app.accept_uploads("u-2");
    auto pdf = app.pdf("Other.pdf");
    // The text argument is passed over for the PDF after it; the window is presented at once while
    // the upload runs as a follow-up, hence the eventually wait.
    folders::on_second_instance(app.handle(), { "/usr/bin/lumivane", "notes.txt", pdf.string() }, "/elsewhere");
    EXPECT_EQ(app.shell().window()->present_count(), 1);
    ASSERT_TRUE(eventually([&] { return !navigations().empty(); }));
    EXPECT_EQ(navigations(), Strings { ServiceApp::editor_page("u-2") });
    EXPECT_EQ(lookup_local_path(app.state(), "u-2"), pdf);
}

TEST_F(PendingPdf, a_second_launch_while_signed_out_waits_and_replaces_an_earlier_pdf)
{
    auto first = app.pdf("first.pdf");
    auto second = app.pdf("second.pdf");
    set_pending_pdf(app.state(), first);
    {
        // The follow-up task runs on a runtime of its own, which has run it once it ends.
        TaskRuntime follow_up;
        auto handle = app.handle();
        // Pointing the handle at this local runtime means the checks after the block see the
        // follow-up's settled outcome.
        handle.runtime = &follow_up;
        folders::on_second_instance(handle, { "/usr/bin/lumivane", second.string() }, "");
    }
    EXPECT_EQ(app.shell().window()->present_count(), 1);
    // The follow-up task found the session signed out and left the slot alone.
    EXPECT_TRUE(navigations().empty());
    EXPECT_EQ(uploads(), 0u);
    // The second launch's PDF replaced the first in the slot.
    EXPECT_EQ(take_pending_pdf(app.state()), second);
}

TEST_F(PendingPdf, a_second_launch_without_a_pdf_only_brings_the_window_forward)
{
    auto pdf = app.pdf("kept.pdf");
    set_pending_pdf(app.state(), pdf);
    folders::on_second_instance(app.handle(), { "/usr/bin/lumivane" }, "");
    // Neither call finds an existing PDF, so each only presents the window and the earlier pending
    // PDF survives.
    folders::on_second_instance(app.handle(), { "/usr/bin/lumivane", "missing.pdf", "notes.pdf.bak" }, "");
    EXPECT_EQ(app.shell().window()->present_count(), 2);
    EXPECT_EQ(take_pending_pdf(app.state()), pdf);

    // With no main window there is nothing to present, so the count stays at 2.
    app.shell().set_main_window_present(false);
    folders::on_second_instance(app.handle(), { "/usr/bin/lumivane" }, "");
    EXPECT_EQ(app.shell().window()->present_count(), 2);
}

TEST_F(PendingPdf, a_relative_path_of_a_second_launch_is_taken_against_this_process)
{
    app.pdf("here/relative.pdf");
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(app.files() / "here");
    // The relative name is checked against this process's current directory, not the one given for
    // the new launch, and stored unresolved.
    folders::on_second_instance(app.handle(), { "/usr/bin/lumivane", "relative.pdf" }, "/somewhere/else");
    std::filesystem::current_path(previous);
    EXPECT_EQ(take_pending_pdf(app.state()), path("relative.pdf")); // spelled as given
}

TEST_F(PendingPdf, upload_pending_pdf_takes_the_slot_and_puts_it_back_when_signed_out)
{
    // With nothing pending the command resolves to null instead of rejecting.
    EXPECT_EQ(app.call("upload_pending_pdf").value(), nullptr); // nothing pending

    auto pdf = app.pdf("a.pdf");
    set_pending_pdf(app.state(), pdf);
    // Signed out, the command resolves to null and the PDF is found back in the slot afterwards.
    auto signed_out = app.call("upload_pending_pdf");
    EXPECT_FALSE(signed_out.rejected());
    EXPECT_EQ(signed_out.value(), nullptr);
    EXPECT_EQ(take_pending_pdf(app.state()), pdf);
    EXPECT_EQ(uploads(), 0u);

    app.sign_in();
    app.accept_uploads("u-3");
    set_pending_pdf(app.state(), pdf);
    auto uploaded = app.call("upload_pending_pdf");
    EXPECT_FALSE(uploaded.rejected()) << uploaded.error();
    EXPECT_EQ(navigations(), Strings { ServiceApp::editor_page("u-3") });
    EXPECT_EQ(lookup_local_path(app.state(), "u-3"), pdf);
    EXPECT_EQ(take_pending_pdf(app.state()), std::nullopt);
}

TEST_F(PendingPdf, upload_pending_pdf_rejects_with_the_upload_text_and_consumes_the_pdf)
{
    app.sign_in();
    set_pending_pdf(app.state(), app.files() / "deleted.pdf");
    auto failed = app.call("upload_pending_pdf");
    // The missing file's error text becomes the rejection, the PDF is dropped anyway, and no
    // request is sent.
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
    EXPECT_EQ(take_pending_pdf(app.state()), std::nullopt);
    EXPECT_TRUE(navigations().empty());
    EXPECT_TRUE(app.server().requests().empty());
}
