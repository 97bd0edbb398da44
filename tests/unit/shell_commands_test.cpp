/*
 * Exercises the five shell commands through the same dispatcher a page uses: going home, opening
 * an external URL, opening a saved file, naming the platform and clicking save in the editor. The
 * fixture wraps a fake shell and a task runtime into an app handle and indexes the shell command
 * list. Each test sends a command name with JSON arguments and gets back one answer string. It
 * then checks what the fake shell recorded (navigations, opened URLs and paths, evaluated scripts)
 * or how an injected failure changed that answer.
 */
#include "commands/invoke_handler.h"
#include "commands/shell_commands.h"
#include "support/answer_probe.h"
#include "support/fake_shell.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::commands;

namespace {

// Each test gets a fresh fixture, so the fake shell's records and injected failures start empty;
// members initialise in declaration order, which is why shell and runtime come before the app
// built from them.
class ShellCommands : public testing::Test {
protected:
    // Calls a command through the dispatcher and answers "resolved: <json>" or
    // "rejected: <text>", once it answered (open_path answers from a worker).
    std::string call(std::string_view name, std::string args = "{}")
    {
        test_support::AnswerProbe probe;
        invoke_handler(app, index, { std::string(name), std::move(args) }, probe.responder());
        // If the probe never sees an answer, the string "no answer" makes the comparison fail with
        // a readable value instead of reading an empty probe.
        if (!probe.wait())
            return "no answer";
        // Values are serialised with dump(), so a null result reads "resolved: null" and a string
        // keeps its JSON quotes, as in "resolved: \"linux\"".
        return probe.rejected() ? "rejected: " + probe.error() : "resolved: " + probe.value().dump();
    }

    test_support::FakeShell shell;
    TaskRuntime runtime;
    AppHandle app = test_support::make_app(shell, runtime);
    // The index is built from the same list the first test walks, so its size counts exactly the
    // commands that list registers.
    CommandIndex index = CommandIndex::create(shell_commands()).release_value();
};

} // namespace

TEST_F(ShellCommands, all_five_run_at_once)
{
    // Every listed command must be marked to run at once; the streamed name says which one broke
    // the rule.
    for (const auto& command : shell_commands())
        EXPECT_EQ(command.runs, Runs::AtOnce) << command.name;
    // Five entries, one for each command the tests below call: go_home, open_external, open_path,
    // platform_name and trigger_save_in_editor.
    EXPECT_EQ(index.size(), 5u);
}

TEST_F(ShellCommands, go_home_sends_the_window_to_the_home_page)
{
    EXPECT_EQ(call("go_home"), "resolved: null");
    // Exactly one navigation is recorded, to the app's own home page.
    EXPECT_EQ(shell.window()->navigations(), std::vector<std::string> { "lumivane://localhost/welcome.html" });
}

TEST_F(ShellCommands, go_home_and_trigger_save_answer_null_without_a_window)
{
    // With no main window, both window commands still resolve null rather than rejecting.
    shell.set_main_window_present(false);
    EXPECT_EQ(call("go_home"), "resolved: null");
    EXPECT_EQ(call("trigger_save_in_editor"), "resolved: null");
}

TEST_F(ShellCommands, go_home_answers_null_when_the_navigation_fails)
{
    // A failing navigation is swallowed: the page still gets null, not the error text.
    shell.window()->fail_navigations("the web view is gone");
    EXPECT_EQ(call("go_home"), "resolved: null");
}

TEST_F(ShellCommands, open_external_takes_only_http_and_https_prefixes)
{
    struct Case {
        const char* url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        { "https://www.lumivane.example/pricing", true },
        { "http://127.0.0.1:9/x", true },
        { "http://", true }, // exactly the seven bytes of the prefix
        { "https://", true },
        { "http:/", false },
        { "HTTPS://www.lumivane.example", false },
        { "Http://x", false },
        { "ftp://files.example", false },
        { "mailto:someone@example.com", false },
        { "javascript:alert(1)", false },
        { " https://leading-blank.example", false },
        { "", false },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.url);
        // Opened URLs accumulate across calls, so the record is cleared per case to compare only
        // this case's opening.
        shell.clear_opened();
        // The URL travels as a JSON string, so the JSON library takes care of quoting whatever the
        // case text holds.
        nlohmann::json args = { { "url", test_case.url } };
        if (test_case.accepted) {
            EXPECT_EQ(call("open_external", args.dump()), "resolved: null");
            EXPECT_EQ(shell.opened(), std::vector<std::string> { test_case.url });
        } else {
            // A refusal comes before the opener is asked, which is why the opened record stays
            // empty.
            EXPECT_EQ(call("open_external", args.dump()), "rejected: Only http(s) URLs are allowed.");
            EXPECT_TRUE(shell.opened().empty());
        }
    }
}

TEST_F(ShellCommands, the_opener_error_text_is_the_rejection)
{
    // An opener failure is passed through word for word as the rejection text.
    shell.fail_opener("No application is registered as handling this file");
    EXPECT_EQ(call("open_external", R"({"url":"https://x.example"})"),
        "rejected: No application is registered as handling this file");
}

TEST_F(ShellCommands, open_path_opens_only_files_this_run_wrote)
{
    test_support::TempFolder folder;
    auto saved = folder.write("Saved copy.pdf", "%PDF");
    auto theirs = folder.write("theirs.pdf", "%PDF");
    // The symlink points at the recorded file and is accepted; the opener then gets the target
    // path, which is why saved appears twice in opened_paths below.
    std::filesystem::create_symlink(saved, folder / "link.pdf");
    // Only this path is recorded as written; theirs.pdf sits in the same folder with the same
    // bytes but is never recorded, so it is refused.
    app.state->written_files.record(saved);
    auto args = [](const std::filesystem::path& path) { return nlohmann::json { { "path", path.string() } }.dump(); };
    // One fixed rejection covers anything unrecorded: a foreign file, a system file, URL-shaped
    // text and the empty string.
    const std::string refused = "rejected: " + std::string(NOT_A_SAVED_FILE);

    EXPECT_EQ(call("open_path", args(saved)), "resolved: null");
    EXPECT_EQ(call("open_path", args(folder / "link.pdf")), "resolved: null"); // the same file
    EXPECT_EQ(call("open_path", args(theirs)), refused);
    EXPECT_EQ(call("open_path", args("/etc/passwd")), refused);
    EXPECT_EQ(call("open_path", args("https://not-a-url.example")), refused);
    EXPECT_EQ(call("open_path", args("")), refused);
    // Two successful opens, both of the recorded target, while the URL record stays empty because
    // paths go to a separate opener record.
    EXPECT_EQ(shell.opened_paths(), (std::vector<std::filesystem::path> { saved, saved }));
    EXPECT_TRUE(shell.opened().empty());

    shell.fail_opener("No application is registered as handling this file");
    EXPECT_EQ(call("open_path", args(saved)), "rejected: No application is registered as handling this file");
    // Passing std::nullopt clears the injected opener failure so the next call reaches the file
    // check.
    shell.fail_opener(std::nullopt);
    std::filesystem::remove(saved);
    // Once the recorded file is deleted, resolving it fails and the operating system's error text
    // becomes the rejection; being recorded is not enough on its own.
    EXPECT_EQ(call("open_path", args(saved)), "rejected: No such file or directory (os error 2)");
    // A missing argument is rejected by the dispatcher itself, naming both the command and the
    // argument.
    EXPECT_EQ(call("open_path", "{}"), "rejected: command \"open_path\": missing required argument \"path\"");
}

// A page may write any bytes under any name and then ask for them to be opened.
TEST_F(ShellCommands, open_path_refuses_files_the_desktop_would_run)
{
    test_support::TempFolder folder;
    // The fake reports content types by file name; notes.txt is typed as a shell script whatever
    // its extension, so the type, not the name, triggers the refusal.
    shell.set_content_types("x.desktop", { "application/x-desktop" });
    shell.set_content_types("notes.txt", { "application/x-shellscript" }); // by its bytes
    shell.set_content_types("report.pdf", { "application/pdf" });
    auto args = [](const std::filesystem::path& path) { return nlohmann::json { { "path", path.string() } }.dump(); };
    auto refusal = [](std::string_view name) {
        return "rejected: Lumivane does not open \"" + std::string(name)
            + "\": it is a program, script or launcher that would run instead of being shown.";
    };
    struct Case {
        std::string name;
        std::filesystem::perms mode;
        bool opens;
    };
    using std::filesystem::perms;
    // The cases cover a launcher type, a script type, a plain PDF, a file whose only execute bit
    // is for others, one with every owner bit and a readable image; either execute bit alone is
    // enough to refuse a file with no typed content.
    const Case cases[] = {
        { "x.desktop", perms::owner_read | perms::owner_write, false },
        { "notes.txt", perms::owner_read | perms::owner_write, false },
        { "report.pdf", perms::owner_read | perms::owner_write, true },
        { "report.pdf.bak", perms::owner_read | perms::others_exec, false }, // the executable bit alone
        { "scan.png", perms::owner_all, false },
        { "photo.png", perms::owner_read | perms::group_read, true },
    };
    std::vector<std::filesystem::path> opened;
    for (const auto& entry : cases) {
        auto file = folder.write(entry.name, "bytes");
        // The call replaces the file's permissions outright, so each case has exactly the bits
        // listed and no others.
        std::filesystem::permissions(file, entry.mode);
        // Every file is recorded first, so each refusal here comes from its type or mode and not
        // from the written-files check.
        app.state->written_files.record(file);
        EXPECT_EQ(call("open_path", args(file)), entry.opens ? "resolved: null" : refusal(entry.name)) << entry.name;
        if (entry.opens)
            opened.push_back(file);
    }
    // Only the two permitted files reached the opener, in case order.
    EXPECT_EQ(shell.opened_paths(), opened);
}

TEST_F(ShellCommands, platform_name_is_linux)
{
    EXPECT_EQ(call("platform_name"), "resolved: \"linux\"");
    // Extra arguments are ignored rather than rejected.
    EXPECT_EQ(call("platform_name", R"({"ignored":1})"), "resolved: \"linux\"");
}

TEST_F(ShellCommands, trigger_save_evaluates_the_click_script_in_the_page)
{
    EXPECT_EQ(call("trigger_save_in_editor"), "resolved: null");
    // One self-contained script that clicks; which element it clicks is checked in the
    // engine itself (the end-to-end suite), against pages with and without a save control.
    auto scripts = shell.window()->scripts();
    // One call evaluates exactly one script.
    ASSERT_EQ(scripts.size(), 1u);
    // The script is an immediately invoked arrow function, so it runs as one unit in the page.
    EXPECT_TRUE(scripts[0].starts_with("(()=>{") && scripts[0].ends_with("})()")) << scripts[0];
    EXPECT_NE(scripts[0].find(".click()"), std::string::npos) << scripts[0];
    EXPECT_EQ(call("trigger_save_in_editor"), "resolved: null");
    // A second call evaluates the identical script again; nothing is cached or skipped between
    // calls.
    EXPECT_EQ(shell.window()->scripts(), (std::vector<std::string> { scripts[0], scripts[0] }));

    // Script failures are swallowed too, just as go_home swallows a failed navigation.
    shell.window()->fail_scripts("the page is gone");
    EXPECT_EQ(call("trigger_save_in_editor"), "resolved: null");
}
