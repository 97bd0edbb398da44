/*
 * Drives the bodies of the document command table directly, outside any dispatcher. Each test runs
 * against a FakeShell that scripts dialog answers and folders, a TaskRuntime, and an AppState
 * whose folder store is restored from a temporary data folder. AnswerProbe captures the one value
 * or rejection each body sends back, so tests check both the answer and its side effects:
 * folders.json, written downloads, log lines and revealed paths. Task bodies may answer later from
 * the runtime, which is why call() waits.
 */
#include "commands/documents.h"

#include "folders/folders_file.h"
#include "support/answer_probe.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumivane;
using namespace lumivane::test_support;
using commands::Args;
using std::filesystem::path;

namespace {

// The runtime is declared before the shell, so dialogs still held when the shell goes close
// onto a live runtime.
class DocumentCommands : public ::testing::Test {
protected:
    // Restoring from the empty temp data folder ties the store to it, so every save a command
    // makes lands in m_data/folders.json.
    DocumentCommands()
    {
        folders::restore_folders(*m_state->folder_store, m_data.path());
    }

    // Each handle shares the one m_state, so state changed by one call is seen by the next.
    AppHandle app() { return AppHandle { m_state, &m_shell, &m_runtime }; }

    // Looks the command up by name in the table. It throws on an unknown name so a misspelt test
    // fails instead of dereferencing end().
    static const commands::Command& command(std::string_view name)
    {
        const auto& table = commands::document_commands();
        auto found = std::find_if(table.begin(), table.end(), [&](const commands::Command& c) { return c.name == name; });
        if (found == table.end())
            throw std::runtime_error("no such command");
        return *found;
    }

    // Calls the body as the dispatcher would and waits for the answer.
    AnswerProbe call(std::string_view name, Args args = {})
    {
        AnswerProbe probe;
        // Task bodies can return before answering, so the probe is waited on; a false wait means
        // no answer ever arrived.
        command(name).body(app(), args, probe.responder());
        EXPECT_TRUE(probe.wait()) << name << " did not answer";
        return probe;
    }

    static Args with_path(const path& p)
    {
        Args args;
        args.set_string("path", p.string());
        return args;
    }

    static Args download(std::string filename, std::vector<std::uint8_t> bytes)
    {
        Args args;
        args.set_string("filename", std::move(filename));
        args.set_bytes("bytes", std::move(bytes));
        return args;
    }

    TempFolder m_data;
    TempFolder m_files;
    // The first AppState argument is null; these tests build HTTP state only through ServiceApp
    // elsewhere.
    std::shared_ptr<AppState> m_state { std::make_shared<AppState>(nullptr, std::make_shared<FolderStore>()) };
    TaskRuntime m_runtime;
    FakeShell m_shell;
};

} // namespace

// The table's order is fixed and checked entry by entry, and every argument is a string except
// "bytes".
TEST_F(DocumentCommands, table_declares_names_runs_and_arguments)
{
    struct Expected {
        std::string_view name;
        commands::Runs runs;
        std::vector<std::string_view> keys;
    };
    const Expected expected[] = {
        { "add_local_folder", commands::Runs::Task, {} },
        { "remove_local_folder", commands::Runs::AtOnce, { "path" } },
        { "reveal_in_folder", commands::Runs::AtOnce, { "path" } },
        { "load_library", commands::Runs::Task, {} },
        { "upload_pending_pdf", commands::Runs::Task, {} },
        { "upload_local_file", commands::Runs::Task, { "path" } },
        { "open_cloud_document", commands::Runs::Task, { "uuid" } },
        { "open_pdf_dialog", commands::Runs::Task, {} },
        { "local_file_for_uuid", commands::Runs::AtOnce, { "uuid" } },
        { "mirror_save_to_disk", commands::Runs::Task, { "uuid" } },
        { "save_as_for_uuid", commands::Runs::Task, { "uuid" } },
        { "save_downloaded_file", commands::Runs::Task, { "filename", "bytes" } },
    };
    const auto& table = commands::document_commands();
    ASSERT_EQ(table.size(), std::size(expected));
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table[i].name, expected[i].name);
        EXPECT_EQ(table[i].runs, expected[i].runs);
        std::vector<std::string_view> keys;
        for (const auto& arg : table[i].args)
            keys.push_back(arg.key);
        EXPECT_EQ(keys, expected[i].keys);
    }
    for (const auto& entry : table) {
        for (const auto& arg : entry.args)
            EXPECT_EQ(arg.type, arg.key == "bytes" ? commands::ArgType::Bytes : commands::ArgType::String) << entry.name;
    }
}

TEST_F(DocumentCommands, add_local_folder_asks_the_folder_picker)
{
    // The scripted answer is consumed by the next dialog the shell opens.
    m_shell.script_dialog_answer(m_files.path());
    LogCapture log("debug");
    auto added = call("add_local_folder");
    EXPECT_EQ(added.value(), "added");
    ASSERT_EQ(m_shell.dialogs().size(), 1u);
    auto request = m_shell.dialogs()[0];
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::PickFolder);
    EXPECT_EQ(request.title, "Add a folder");
    EXPECT_TRUE(request.filters.empty());
    EXPECT_TRUE(request.suggested_name.empty());
    // The store is saved as pretty-printed JSON with two-space indentation.
    EXPECT_EQ(read_file(m_data / "folders.json"), "[\n  \"" + m_files.path().string() + "\"\n]");
    EXPECT_EQ(log.messages(), std::vector<std::string> { "[folders] add " + m_files.path().string() + " -> Added" });

    // The same folder with a trailing slash counts as already present, and the store still holds
    // one path.
    m_shell.script_dialog_answer(path(m_files.path().string() + "/"));
    EXPECT_EQ(call("add_local_folder").value(), "already-present");
    EXPECT_EQ(m_state->folder_store->paths.copy().size(), 1u);
}

TEST_F(DocumentCommands, add_local_folder_cancelled_or_lost)
{
    struct Case {
        const char* rule;
        bool close;
        DialogAnswer answer;
        bool rejected;
        const char* text;
    };
    // A cancelled picker and an empty path both resolve with "cancelled", while a closed answer
    // channel rejects. No case logs anything or writes folders.json.
    const Case cases[] = {
        { "cancelled", false, std::nullopt, false, "cancelled" },
        { "an empty answer names no folder", false, path(), false, "cancelled" },
        { "the answer was lost", true, std::nullopt, true, "channel closed" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        if (test_case.close)
            m_shell.script_dialog_closed();
        else
            m_shell.script_dialog_answer(test_case.answer);
        LogCapture log("debug");
        auto probe = call("add_local_folder");
        EXPECT_EQ(probe.rejected(), test_case.rejected);
        EXPECT_EQ(test_case.rejected ? nlohmann::json(probe.error()) : probe.value(), test_case.text);
        EXPECT_TRUE(log.messages().empty());
        EXPECT_FALSE(std::filesystem::exists(m_data / "folders.json"));
    }
}

TEST_F(DocumentCommands, add_local_folder_holds_no_thread_while_the_picker_is_open)
{
    AnswerProbe probe;
    Args none;
    // The body only opens the dialog and returns; the shell keeps the dialog held until
    // answer_held_dialog resolves it.
    command("add_local_folder").body(app(), none, probe.responder()); // returns at once
    EXPECT_EQ(m_shell.held_dialogs(), 1u);
    EXPECT_FALSE(probe.answered());

    ASSERT_TRUE(m_shell.answer_held_dialog(m_files.path()));
    ASSERT_TRUE(probe.wait());
    EXPECT_EQ(probe.value(), "added");
    // The single answer reaches the probe exactly once.
    EXPECT_EQ(probe.answer_count(), 1);
}

TEST_F(DocumentCommands, remove_local_folder_drops_it_and_saves)
{
    m_state->folder_store->paths.set({ "/a", "/srv/scans", "/b" });
    // The trailing slash still matches "/srv/scans". Removal answers null and saves the remaining
    // two paths in their order.
    auto probe = call("remove_local_folder", with_path("/srv/scans/"));
    EXPECT_EQ(probe.value(), nullptr);
    EXPECT_FALSE(probe.rejected());
    EXPECT_EQ(read_file(m_data / "folders.json"), "[\n  \"/a\",\n  \"/b\"\n]");
}

// Two folders named with bytes that are not UTF-8 and one named with U+FFFD itself: the page
// shows all three alike, and each Remove, handing back what the listing gave for that
// folder, removes that folder only.
TEST_F(DocumentCommands, folders_that_show_the_same_text_are_removed_one_at_a_time)
{
    std::vector<path> listed { "/data/A\xFF", "/data/A\xFE", "/data/A\xEF\xBF\xBD" };
    m_state->folder_store->paths.set(listed);
    while (!listed.empty()) {
        // Each round reloads the listing. Removal uses "exactPath" when the listing gives one and
        // falls back to "path", so the entry removed is the first stored one and not every folder
        // showing the same text.
        auto view = call("load_library").value();
        const auto& folders = view.at("folders");
        ASSERT_EQ(folders.size(), listed.size());
        for (const auto& folder : folders)
            EXPECT_EQ(folder.at("path"), "/data/A\xEF\xBF\xBD");
        const auto& first = folders.at(0);
        Args args;
        args.set_string("path", first.value("exactPath", first.at("path").get<std::string>()));
        EXPECT_EQ(call("remove_local_folder", std::move(args)).value(), nullptr);
        listed.erase(listed.begin());
        EXPECT_EQ(m_state->folder_store->paths.copy(), listed);
    }
}

TEST_F(DocumentCommands, local_file_for_uuid_answers_a_name_or_null)
{
    // remember_upload binds the uuid to a local path; the command answers only the file name.
    remember_upload(*m_state, "u-1", "/home/ada/Docs/report.pdf");
    Args bound;
    bound.set_string("uuid", "u-1");
    EXPECT_EQ(call("local_file_for_uuid", std::move(bound)).value(), "report.pdf");
    Args unknown;
    unknown.set_string("uuid", "u-2");
    // An unbound uuid resolves with null instead of rejecting.
    auto probe = call("local_file_for_uuid", std::move(unknown));
    EXPECT_FALSE(probe.rejected());
    EXPECT_EQ(probe.value(), nullptr);
}

TEST_F(DocumentCommands, save_downloaded_file_lands_in_downloads_under_a_free_name)
{
    // The downloads folder does not exist yet, so the first save must create it.
    auto downloads = m_files / "home" / "Downloads"; // not there yet: it is created
    m_shell.set_downloads_dir(downloads);
    LogCapture log("debug");
    auto first = call("save_downloaded_file", download("report.pdf", { '%', 'P', 'D' }));
    ASSERT_FALSE(first.rejected()) << first.error();
    EXPECT_EQ(first.value(), (downloads / "report.pdf").string());
    EXPECT_EQ(read_file(downloads / "report.pdf"), "%PD");
    EXPECT_EQ(log.messages(), std::vector<std::string> { "[download] wrote 3 bytes to " + (downloads / "report.pdf").string() });
    // The log line is written at INFO level under the commands target.
    EXPECT_NE(log.lines()[0].find("INFO  lumivane_desktop_lib::commands]"), std::string::npos);

    // The proposed name loses its separators before use, so it cannot leave the folder.
    auto second = call("save_downloaded_file", download("../../report.pdf", {}));
    EXPECT_EQ(second.value(), (downloads / "....report.pdf").string());
    // A second save under a taken name gets "(1)" and leaves the first file's bytes alone. Zero
    // bytes still create an empty file.
    auto third = call("save_downloaded_file", download("report.pdf", {}));
    EXPECT_EQ(third.value(), (downloads / "report (1).pdf").string());
    EXPECT_EQ(read_file(downloads / "report (1).pdf"), "");
    EXPECT_EQ(log.messages().back(), "[download] wrote 0 bytes to " + (downloads / "report (1).pdf").string());
    EXPECT_EQ(read_file(downloads / "report.pdf"), "%PD");
}

TEST_F(DocumentCommands, save_downloaded_file_falls_back_to_home_and_reports_its_failures)
{
    // With neither a Downloads nor a home folder known, the save is refused with that text.
    auto none = call("save_downloaded_file", download("a.pdf", { 1 }));
    EXPECT_EQ(none.error(), "Could not locate the Downloads folder: the home folder is not known");

    m_shell.set_home_dir(m_files.path());
    // Home is the fallback folder, and an empty file name becomes "download".
    auto home = call("save_downloaded_file", download("", { 1 }));
    EXPECT_EQ(home.value(), (m_files / "download").string());

    // A plain file where a parent folder should be makes folder creation fail with the OS text.
    m_files.write("blocker", "x");
    m_shell.set_downloads_dir(m_files / "blocker" / "Downloads");
    auto blocked = call("save_downloaded_file", download("a.pdf", { 1 }));
    EXPECT_EQ(blocked.error(), "Could not create Downloads folder: Not a directory (os error 20)");
}

TEST_F(DocumentCommands, reveal_in_folder_shows_only_files_this_run_wrote)
{
    // A file that exists but was not written by a save in this run is refused, and so is a system
    // file.
    auto someone_elses = m_files.write("theirs.pdf", "x");
    auto refused = call("reveal_in_folder", with_path(someone_elses));
    EXPECT_EQ(refused.error(), NOT_A_SAVED_FILE);
    auto system_file = call("reveal_in_folder", with_path("/etc/passwd"));
    EXPECT_EQ(system_file.error(), NOT_A_SAVED_FILE);
    EXPECT_TRUE(m_shell.revealed().empty());

    m_shell.set_downloads_dir(m_files / "Downloads");
    auto saved = call("save_downloaded_file", download("mine.pdf", { 1, 2 })).value().get<std::string>();
    auto revealed = call("reveal_in_folder", with_path(saved));
    EXPECT_FALSE(revealed.rejected()) << revealed.error();
    EXPECT_EQ(revealed.value(), nullptr);
    // The shell is handed the canonical form of the saved path.
    EXPECT_EQ(m_shell.revealed(), std::vector<path> { std::filesystem::canonical(saved) });

    // An opener failure's text is passed through as the rejection.
    m_shell.fail_opener("The file manager could not be reached.");
    EXPECT_EQ(call("reveal_in_folder", with_path(saved)).error(), "The file manager could not be reached.");
    m_shell.fail_opener(std::nullopt);

    // Once the file is gone, the OS error is reported and nothing more is revealed.
    std::filesystem::remove(saved);
    EXPECT_EQ(call("reveal_in_folder", with_path(saved)).error(), "No such file or directory (os error 2)");
    EXPECT_EQ(m_shell.revealed().size(), 1u);
}
