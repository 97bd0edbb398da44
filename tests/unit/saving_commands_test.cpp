/*
 * Drives the mirror_save_to_disk and save_as_for_uuid commands end to end through ServiceApp,
 * which bundles a scripted HTTP service, a fake shell and the app state. Each test binds upload
 * uuids to local files with remember_upload, then calls or starts a command. It checks the file on
 * disk, the log lines, the toast scripts queued into the window, the requests the server saw and
 * whether written_files admits the path. Ordering tests hold one download open with a Gate, and
 * they replace the open system call to detect two writes to one file running side by side.
 */
#include "core/fs.h"
#include "folders/saved_toast.h"

#include "support/failing_writes.h"
#include "support/log_capture.h"
#include "support/request_gate.h"
#include "support/service_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <cerrno>

using namespace lumivane;
using namespace lumivane::test_support;
using Strings = std::vector<std::string>;
using std::filesystem::path;

namespace {

// Download path of uuid u-1, which every test here uses unless it scripts another uuid's path.
constexpr const char* DOWNLOAD_PATH = "/api/document/u-1/download";
// Ends in a non-ASCII character, so byte counts in the log lines and toast sizes, taken with
// size(), count UTF-8 bytes rather than characters.
const std::string EDITED = "%PDF-1.7 edited \xE2\x9C\x93";

class SavingCommands : public ::testing::Test {
protected:
    // Every test starts with a stored token and a 200 PDF reply carrying EDITED for u-1's
    // download. Tests override the reply or the handler for the same path when they need another
    // outcome.
    SavingCommands()
    {
        app.give_token("tok");
        app.server().reply(DOWNLOAD_PATH, ScriptedReply::text(200, EDITED).header("Content-Type", "application/pdf"));
    }

    static nlohmann::json with_uuid(std::string_view uuid) { return { { "uuid", uuid } }; }
    std::vector<std::string> scripts() { return app.shell().window()->scripts(); }
    // Builds the exact script that show_saved_toast queues for this file and size, so expectations
    // use the real formatter rather than a hand-written string.
    static std::string toast_for(const path& file, size_t size)
    {
        return folders::saved_toast_script(folders::saved_toast_payload(file, size));
    }
    // Counts only the requests to u-1's download path; requests for other uuids are not included.
    size_t downloads() { return app.server().requests_to(DOWNLOAD_PATH).size(); }

    ServiceApp app;
};

} // namespace

TEST_F(SavingCommands, mirror_save_writes_the_service_copy_over_the_bound_file_and_shows_the_toast)
{
    auto bound = app.pdf("Docs/report.pdf", "%PDF old");
    remember_upload(app.state(), "u-1", bound);
    LogCapture log("info");
    // call runs the command to completion. A successful save answers null and is never rejected.
    auto saved = app.call("mirror_save_to_disk", with_uuid("u-1"));
    EXPECT_FALSE(saved.rejected()) << saved.error();
    EXPECT_EQ(saved.value(), nullptr);
    EXPECT_EQ(read_file(bound), EDITED);
    // Three info lines in order: the download with its uuid and target, the number of bytes
    // written, then the toast dispatch.
    EXPECT_EQ(log.messages(),
        (Strings { "[mirror] downloading u-1 \u2192 " + bound.string(),
            "[mirror] wrote " + std::to_string(EDITED.size()) + " bytes to " + bound.string(),
            "[mirror] dispatching saved toast for " + bound.string() }));
    EXPECT_EQ(scripts(), Strings { toast_for(bound, EDITED.size()) });
    // The toast's "Open" and "Show in folder" may act on it now.
    EXPECT_FALSE(app.state().written_files.admit(bound).is_error());
}

// The page saves after each edit; a download that comes back late must not put an older
// copy over the newer one.
TEST_F(SavingCommands, the_file_keeps_the_copy_of_the_save_asked_for_last_whatever_order_the_downloads_end_in)
{
    auto bound = app.pdf("Docs/report.pdf", "%PDF old");
    remember_upload(app.state(), "u-1", bound);
    auto other = app.pdf("Docs/other.pdf", "%PDF other, old");
    remember_upload(app.state(), "u-2", other);
    app.server().reply("/api/document/u-2/download", ScriptedReply::text(200, "%PDF other, new"));
    Gate gate;
    // The first download of u-1 is held by the gate until gate.open(). The handler below answers
    // every later request to that path at once with the second save's content.
    auto first_download = gate.holding(ScriptedReply::text(200, "%PDF first save"));
    std::atomic<int> downloads_seen { 0 };
    app.server().handle(DOWNLOAD_PATH, [&, first_download](const RecordedRequest& request) {
        // The post-increment sends exactly the first request to the held reply. The counter is
        // atomic because the handler and the test both touch it.
        if (downloads_seen++ == 0)
            return first_download(request);
        return ScriptedReply::text(200, "%PDF second save");
    });

    // start launches the command without waiting. Waiting until the gate has seen the request
    // fixes the order: the first save's download is already in flight before the second save is
    // asked for.
    auto first = app.start("mirror_save_to_disk", with_uuid("u-1"));
    ASSERT_TRUE(gate.wait_for_a_request());
    auto second = app.call("mirror_save_to_disk", with_uuid("u-1"));
    EXPECT_EQ(second.value(), nullptr);
    // The later save writes its copy even though the earlier one has not finished.
    EXPECT_EQ(read_file(bound), "%PDF second save");
    // Another document is saved meanwhile, whatever waits for the first.
    EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-2")).value(), nullptr);
    EXPECT_EQ(read_file(other), "%PDF other, new");

    gate.open();
    ASSERT_TRUE(first.wait());
    EXPECT_FALSE(first.rejected()) << first.error();
    EXPECT_EQ(read_file(bound), "%PDF second save");
    // 16 and 15 are the byte lengths of "%PDF second save" and "%PDF other, new". The late first
    // save neither overwrote the file nor queued a toast, so exactly two toasts exist.
    EXPECT_EQ(scripts(), (Strings { toast_for(bound, 16), toast_for(other, 15) }));

    // A save asked for after all that writes again.
    EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-1")).value(), nullptr);
    EXPECT_EQ(read_file(bound), "%PDF second save");
    // The three downloads are the held first one, the second one and the final one. The final save
    // rewrites the same bytes because the handler keeps answering with the second save's content.
    EXPECT_EQ(downloads_seen, 3);
}

namespace {

// The seam's hook where a write makes its new file: the first write to get there waits, at
// most three seconds, for a second one, as two writers running side by side would meet.
struct Meeting {
    // Static members, so the plain function pointer stored in SystemCalls can reach the shared
    // state without captures.
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    // arrived counts the opens that create a file. met records whether a second one came while the
    // first was waiting.
    static inline int arrived = 0;
    static inline bool met = false;

    // Has the signature of the open entry in fs::SystemCalls. Opens without O_CREAT pass straight
    // through, and every call ends in the real ::open.
    static int open(const char* file, int flags, mode_t mode)
    {
        if (flags & O_CREAT) {
            std::unique_lock lock(mutex);
            ++arrived;
            changed.notify_all();
            // Only the first creating open waits, and wait_for releases the mutex meanwhile. If
            // another writer's creating open arrives within three seconds, met turns true and the
            // test fails. When the writes take turns, the wait times out and the second open
            // follows after it.
            if (arrived == 1)
                met = changed.wait_for(lock, std::chrono::seconds(3), [] { return arrived >= 2; });
        }
        return ::open(file, flags, mode);
    }

    // Blocks the test until some write has reached its creating open, for at most ten seconds. The
    // result reports whether that happened.
    static bool wait_for_the_first()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [] { return arrived >= 1; });
    }
};

} // namespace

// The same local file opened twice: two documents bound to one path. Their saves take turns
// at the file, both answer as saves do, and the file keeps the newest.
TEST_F(SavingCommands, two_documents_bound_to_one_file_saved_at_once_both_succeed_and_the_newest_stays)
{
    auto bound = app.pdf("Docs/report.pdf", "%PDF old");
    remember_upload(app.state(), "u-1", bound);
    remember_upload(app.state(), "u-2", bound);
    Gate gate;
    app.server().handle(DOWNLOAD_PATH, gate.holding(ScriptedReply::text(200, "%PDF the first document")));
    app.server().reply("/api/document/u-2/download", ScriptedReply::text(200, "%PDF the second document, asked for later"));
    // Starts from the real system calls and replaces only open. seam puts this set in place for
    // the body of the test.
    fs::SystemCalls calls = fs::real_system_calls();
    calls.open = Meeting::open;
    fs::ScopedSystemCalls seam(calls);

    auto first = app.start("mirror_save_to_disk", with_uuid("u-1"));
    ASSERT_TRUE(gate.wait_for_a_request());
    auto second = app.start("mirror_save_to_disk", with_uuid("u-2"));
    // The second save's download is not held, so its write reaches open first. Opening the gate
    // only after that lets the first save's write arrive while the second is still waiting inside
    // open.
    ASSERT_TRUE(Meeting::wait_for_the_first());
    gate.open();
    ASSERT_TRUE(first.wait(std::chrono::seconds(30)));
    ASSERT_TRUE(second.wait(std::chrono::seconds(30)));
    EXPECT_FALSE(first.rejected()) << first.error();
    EXPECT_FALSE(second.rejected()) << second.error();
    EXPECT_FALSE(Meeting::met) << "two writes to one file ran side by side";
    // The second document was asked for later, so its content stays even though the first save's
    // write came to the file after it.
    EXPECT_EQ(read_file(bound), "%PDF the second document, asked for later");
    // Exactly one entry remains in Docs, so neither write left a temporary file beside the bound
    // file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.files() / "Docs"), {}), 1);
}

TEST_F(SavingCommands, mirror_save_of_an_unbound_document_writes_and_asks_nothing)
{
    LogCapture log("debug");
    remember_upload(app.state(), "u-1", app.files() / "a.pdf");
    auto probe = app.call("mirror_save_to_disk", with_uuid("U-1")); // uuids match exactly
    EXPECT_EQ(probe.value(), nullptr);
    EXPECT_FALSE(probe.rejected());
    // An unbound uuid is not an error. The command answers null and logs one warning, and it makes
    // no request and queues no toast.
    EXPECT_EQ(log.messages(),
        Strings { "[mirror] no local path registered for uuid U-1; skipping mirror (the user reached this document "
                  "without going through the Open PDF / file-association flow)" });
    EXPECT_NE(log.lines()[0].find("WARN  lumivane_desktop_lib::commands]"), std::string::npos);
    EXPECT_TRUE(app.server().requests().empty());
    EXPECT_TRUE(scripts().empty());
}

TEST_F(SavingCommands, a_failed_download_or_write_leaves_the_bound_file_as_it_was)
{
    auto bound = app.pdf("Docs/report.pdf", "%PDF old");
    remember_upload(app.state(), "u-1", bound);
    remember_upload(app.state(), "u-2", bound);
    app.server().reply("/api/document/u-2/download", ScriptedReply::json(401, "{}"));
    // The HTTP status becomes the command's error text, and the bound file keeps its old bytes.
    EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-2")).error(), "Download failed: HTTP 401");
    EXPECT_EQ(read_file(bound), "%PDF old");
    {
        // While full_disk is in scope, file writes fail with ENOSPC. The error text is the OS
        // message followed by its errno.
        FailingWrites full_disk(4, ENOSPC);
        EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-1")).error(), "No space left on device (os error 28)");
    }
    EXPECT_EQ(read_file(bound), "%PDF old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.files() / "Docs"), {}), 1); // no temporary left
    EXPECT_TRUE(scripts().empty());
    // A failed save does not add the path to written_files, so the toast's actions stay refused
    // for it.
    EXPECT_TRUE(app.state().written_files.admit(bound).is_error());
}

TEST_F(SavingCommands, mirror_save_recreates_a_deleted_file_but_not_its_folder)
{
    auto bound = app.pdf("Docs/report.pdf");
    remember_upload(app.state(), "u-1", bound);
    std::filesystem::remove(bound);
    // A bound file that was deleted is written again at the same path.
    EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-1")).value(), nullptr);
    EXPECT_EQ(read_file(bound), EDITED);

    std::filesystem::remove_all(app.files() / "Docs");
    // A missing folder is not created: the write fails with ENOENT and Docs stays absent.
    EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-1")).error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(app.files() / "Docs"));
}

TEST_F(SavingCommands, without_a_window_the_file_is_written_and_no_toast_shown)
{
    auto bound = app.pdf("a.pdf");
    remember_upload(app.state(), "u-1", bound);
    app.shell().set_main_window_present(false);
    LogCapture log("info");
    EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-1")).value(), nullptr);
    EXPECT_EQ(read_file(bound), EDITED);
    // Two lines are logged: the download and the write. No toast dispatch line is logged when
    // there is no window.
    EXPECT_EQ(log.messages().size(), 2u);

    app.shell().set_main_window_present(true);
    app.shell().window()->fail_scripts("the web view is gone");
    log.clear();
    EXPECT_EQ(app.call("mirror_save_to_disk", with_uuid("u-1")).value(), nullptr);
    // A failed evaluation is only logged, and the save still answers null.
    EXPECT_TRUE(log.contains("[mirror] eval failed: the web view is gone"));
}

TEST_F(SavingCommands, save_as_asks_signed_in_first_and_shows_no_dialog_otherwise)
{
    set_signed_in(app.state(), false);
    // The sign-in check comes before the dialog and before any request.
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-1")).error(), "Please sign in first.");
    EXPECT_TRUE(app.shell().dialogs().empty());
    EXPECT_TRUE(app.server().requests().empty());
}

TEST_F(SavingCommands, save_as_writes_a_copy_where_the_user_chose_and_keeps_the_binding)
{
    app.sign_in();
    auto bound = app.pdf("Docs/report.pdf", "%PDF original");
    remember_upload(app.state(), "u-1", bound);
    auto target = app.files() / "Out" / "copy"; // typed without an extension: written as it is
    std::filesystem::create_directories(target.parent_path());
    // The fake shell answers the next save dialog with target.
    app.shell().script_dialog_answer(target);

    auto saved = app.call("save_as_for_uuid", with_uuid("u-1"));
    EXPECT_FALSE(saved.rejected()) << saved.error();
    EXPECT_EQ(saved.value(), nullptr);
    ASSERT_EQ(app.shell().dialogs().size(), 1u);
    auto request = app.shell().dialogs()[0];
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::SaveFile);
    EXPECT_EQ(request.title, "Save PDF As");
    // The suggested name is the bound file's name. The filter offers only the pdf extension.
    EXPECT_EQ(request.suggested_name, "report.pdf");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "PDF Documents");
    EXPECT_EQ(request.filters[0].extensions, Strings { "pdf" });

    EXPECT_EQ(read_file(target), EDITED);
    EXPECT_EQ(read_file(bound), "%PDF original");
    // Saving a copy elsewhere leaves u-1 bound to its original file, and the original keeps its
    // bytes.
    EXPECT_EQ(lookup_local_path(app.state(), "u-1"), bound);
    // The toast and written_files refer to the chosen copy, not to the bound file.
    EXPECT_EQ(scripts(), Strings { toast_for(target, EDITED.size()) });
    EXPECT_FALSE(app.state().written_files.admit(target).is_error());
}

TEST_F(SavingCommands, save_as_of_an_unbound_document_suggests_document_pdf_and_takes_a_file_url)
{
    app.sign_in();
    // u-2 is bound to the root, which has no file name. It therefore gets the same document.pdf
    // suggestion as u-1, which is not bound at all.
    remember_upload(app.state(), "u-2", "/"); // a path without a file name
    app.server().reply("/api/document/u-2/download", ScriptedReply::text(200, "two"));
    // A file URL answer is turned into a local path with its percent escapes decoded, as the file
    // read back below shows.
    app.shell().script_dialog_answer(path("file://" + app.files().path().string() + "/r%C3%A9sum%C3%A9.pdf"));
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-1")).value(), nullptr);
    app.shell().script_dialog_answer(app.files() / "two.pdf");
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-2")).value(), nullptr);

    EXPECT_EQ(app.shell().dialogs()[0].suggested_name, "document.pdf");
    EXPECT_EQ(app.shell().dialogs()[1].suggested_name, "document.pdf");
    EXPECT_EQ(read_file(app.files() / "r\xC3\xA9sum\xC3\xA9.pdf"), EDITED);
    EXPECT_EQ(read_file(app.files() / "two.pdf"), "two");
    // Saving an unbound document elsewhere does not bind it to the chosen path.
    EXPECT_EQ(lookup_local_path(app.state(), "u-1"), std::nullopt);
}

TEST_F(SavingCommands, save_as_cancelled_lost_or_pointed_at_no_file_downloads_nothing)
{
    app.sign_in();
    // A dialog answered with nothing, as when it is cancelled, and one answered with a non-file
    // URL both end in a null answer with no download. A dialog whose channel closes ends in an
    // error instead.
    app.shell().script_dialog_answer(std::nullopt);
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-1")).value(), nullptr);
    app.shell().script_dialog_answer(path("smb://server/share/a.pdf"));
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-1")).value(), nullptr);
    app.shell().script_dialog_closed();
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-1")).error(), "channel closed");
    EXPECT_EQ(downloads(), 0u);
    EXPECT_TRUE(scripts().empty());
}

TEST_F(SavingCommands, save_as_reports_a_refused_download_and_writes_nothing_at_the_chosen_path)
{
    app.sign_in();
    app.server().reply(DOWNLOAD_PATH, ScriptedReply::json(401, "{}"));
    auto target = app.files() / "copy.pdf";
    app.shell().script_dialog_answer(target);
    // The download happens after the dialog. A refused download leaves no file at the chosen path.
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-1")).error(), "Download failed: HTTP 401");
    EXPECT_FALSE(std::filesystem::exists(target));

    app.server().reply(DOWNLOAD_PATH, ScriptedReply::text(200, "x"));
    app.shell().script_dialog_answer(app.files() / "no-such-folder" / "copy.pdf");
    // A chosen path in a missing folder fails at the write with the OS error text.
    EXPECT_EQ(app.call("save_as_for_uuid", with_uuid("u-1")).error(), "No such file or directory (os error 2)");
}

TEST_F(SavingCommands, two_save_as_dialogs_at_once_are_each_answered_by_their_own)
{
    app.sign_in();
    auto first = app.start("save_as_for_uuid", with_uuid("u-1"));
    ASSERT_TRUE(app.shell().wait_for_dialogs(1)); // the first held dialog is the first call's
    auto second = app.start("save_as_for_uuid", with_uuid("u-1"));
    ASSERT_TRUE(app.shell().wait_for_dialogs(2));
    EXPECT_EQ(downloads(), 0u); // nothing is fetched while a dialog is open
    ASSERT_TRUE(app.shell().close_held_dialog());
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.error(), "channel closed");
    // Closing the first held dialog settles only the first call. The second call still waits for
    // its own answer.
    EXPECT_FALSE(second.answered());
    ASSERT_TRUE(app.shell().answer_held_dialog(app.files() / "second.pdf"));
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.value(), nullptr);
    // Only the second call downloads and writes, once its dialog is answered.
    EXPECT_EQ(read_file(app.files() / "second.pdf"), EDITED);
}
