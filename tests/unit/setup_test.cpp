/*
 * Tests setup, run at start-up against a FakeShell. Setup reads the editor and base origins from
 * the environment, restores the folder list and any PDF given on the command line, and removes
 * stale temporary files from the data folder. It then installs the menu bar and builds the main
 * window. The fixture points the data folder at a folder not yet made under a temporary home and
 * starts with no main window, so a window exists only once setup builds one. The key store is
 * chosen, and the cookie jar restored, off the calling thread after the window is built.
 */
#include "app/setup.h"
#include "state/http_session.h"
#include "support/fake_shell.h"
#include "auth/key_file_store.h"
#include "support/log_capture.h"
#include "support/session_app.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace lumivane;

namespace {

class Setup : public testing::Test {
protected:
    // A data folder not made yet: the files are missing, as on a first run.
    void SetUp() override
    {
        shell.set_app_data_dir(home / "data");
        // With no window at first, any window the tests inspect is the one setup built.
        shell.set_main_window_present(false);
    }

    test_support::TempFolder home;
    test_support::FakeShell shell;
    TaskRuntime runtime;
    // app is declared after shell and runtime, so their addresses are valid when it is
    // initialized.
    AppHandle app { std::make_shared<AppState>(HttpSession::create().release_value(), std::make_shared<FolderStore>()),
        &shell, &runtime };
};

} // namespace

TEST_F(Setup, builds_the_main_window_on_the_start_page)
{
    setenv("LUMIVANE_EDITOR_URL", "http://127.0.0.1:4100", 1);
    // The trailing slash on the base URL is dropped in the origin written into the init script.
    setenv("LUMIVANE_BASE_URL", "http://127.0.0.1:4200/", 1);
    ASSERT_FALSE(setup(app, { "/usr/bin/lumivane" }, "/* injected */").is_error());

    auto built = shell.built_settings();
    ASSERT_TRUE(built);
    const auto& settings = *built;
    EXPECT_EQ(settings.label, "main");
    EXPECT_EQ(settings.start_url, "lumivane://localhost/loading.html");
    EXPECT_EQ(settings.title, "Lumivane");
    EXPECT_EQ(settings.width, 1280);
    EXPECT_EQ(settings.height, 860);
    EXPECT_EQ(settings.min_size, (std::pair { 900, 600 }));
    EXPECT_TRUE(settings.resizable);
    EXPECT_TRUE(settings.visible);
    ASSERT_TRUE(settings.background);
    EXPECT_EQ(settings.background->red, 255);
    EXPECT_EQ(settings.background->green, 255);
    EXPECT_EQ(settings.background->blue, 255);
    EXPECT_EQ(settings.background->alpha, 255);
    EXPECT_EQ(settings.user_agent, "LumivaneDesktop/0.1.0 (WebKitGTK)");
    // The init script is the dev flag and the two origin assignments, followed by the script
    // passed to setup.
    EXPECT_EQ(settings.init_script,
        "window.__lumivaneIsDev = false;\n"
        "window.__lumivaneEditorOrigin = \"http://127.0.0.1:4100\";\n"
        "window.__lumivaneBaseOrigin = \"http://127.0.0.1:4200\";\n"
        "/* injected */");
    ASSERT_TRUE(settings.navigation_hook);
    // The navigation hook allows the app's own scheme and the editor origin, and it refuses other
    // hosts.
    EXPECT_TRUE(settings.navigation_hook("lumivane://localhost/login.html"));
    EXPECT_TRUE(settings.navigation_hook("http://127.0.0.1:4100/en/doc"));
    EXPECT_FALSE(settings.navigation_hook("https://elsewhere.example/"));
    // The window shows the menu bar from its first frame.
    EXPECT_TRUE(shell.menu_set_before_build());
}

TEST_F(Setup, reads_the_editor_origin_before_the_base_origin)
{
    setenv("LUMIVANE_EDITOR_URL", "http://127.0.0.1:4100", 1);
    setenv("LUMIVANE_BASE_URL", "http://127.0.0.1:4200", 1);
    test_support::LogCapture capture("info");
    ASSERT_FALSE(setup(app, {}, "").is_error());
    // The log order shows the editor variable is read before the base variable.
    EXPECT_EQ(capture.messages(), (std::vector<std::string> { "[config] LUMIVANE_EDITOR_URL = http://127.0.0.1:4100",
                                      "[config] LUMIVANE_BASE_URL = http://127.0.0.1:4200" }));
}

TEST_F(Setup, without_a_data_folder_warns_and_goes_on)
{
    unsetenv("LUMIVANE_EDITOR_URL");
    unsetenv("LUMIVANE_BASE_URL");
    shell.set_app_data_dir(std::nullopt);
    test_support::LogCapture capture("info");
    ASSERT_FALSE(setup(app, {}, "").is_error());
    auto lines = capture.lines();
    // A missing data folder produces exactly one warning line and no error.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARN  lumivane_desktop_lib] [auth] no app_data_dir; cookies will not persist"), std::string::npos)
        << lines[0];
    // The window is built all the same, on the start page.
    ASSERT_TRUE(shell.built_settings());
    EXPECT_EQ(shell.built_settings()->start_url, "lumivane://localhost/loading.html");
}

TEST_F(Setup, a_window_that_cannot_be_built_ends_setup_with_its_error)
{
    // fail_build makes building the window fail, and setup returns that error's message unchanged.
    shell.fail_build("no display");
    auto result = setup(app, {}, "");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "no display");
}

TEST_F(Setup, restores_the_folder_list_and_makes_the_command_line_pdf_pending_before_the_window)
{
    // Scan.PDF counts as a PDF despite its upper-case extension, while notes.txt is passed over.
    auto pdf = home.write("Scan.PDF", "%PDF");
    home.write("data/folders.json", R"(["/srv/scans"])");
    shell.fail_build("no display"); // whatever the window does, both happened before it
    (void)setup(app, { "/usr/bin/lumivane", "notes.txt", pdf.string() }, "");
    EXPECT_EQ(app.state->folder_store->paths.copy(), std::vector<std::filesystem::path> { "/srv/scans" });
    EXPECT_EQ(app.state->folder_store->folders_file.copy(), home / "data" / "folders.json");
    // take_pending_pdf hands the command-line PDF to the caller.
    EXPECT_EQ(take_pending_pdf(*app.state), pdf);
}

TEST_F(Setup, without_a_pdf_argument_nothing_is_pending)
{
    // A .pdf argument naming a file that does not exist is not made pending. Setup still creates
    // the data folder.
    ASSERT_FALSE(setup(app, { "/usr/bin/lumivane", (home / "missing.pdf").string() }, "").is_error());
    EXPECT_EQ(take_pending_pdf(*app.state), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(home / "data"));
}

TEST_F(Setup, installs_the_menu_bar_before_the_window)
{
    ASSERT_FALSE(setup(app, { "/usr/bin/lumivane" }, "").is_error());
    // The menu is set exactly once, with five top-level entries.
    EXPECT_EQ(shell.menu_set_count(), 1);
    EXPECT_TRUE(shell.menu_set_before_build());
    ASSERT_TRUE(shell.menu());
    EXPECT_EQ(shell.menu()->size(), 5u);
    // The window exists now, so an own item reaches it.
    ASSERT_TRUE(shell.choose_menu_item("save"));
    ASSERT_EQ(shell.window()->events().size(), 1u);
    EXPECT_EQ(shell.window()->events()[0].name, "lumivane://menu/save");
}

TEST_F(Setup, a_menu_that_cannot_be_installed_ends_setup_before_the_window)
{
    shell.fail_menu("no application");
    auto result = setup(app, {}, "");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "no application");
    // The menu is installed before the window, so a menu failure leaves no window built.
    EXPECT_FALSE(shell.built_settings());
}

TEST_F(Setup, the_window_is_built_while_the_key_store_is_still_being_chosen_and_the_jar_follows_off_the_ui_thread)
{
    // A key store that takes its time (a Secret Service within its bound) holds neither
    // setup nor the window: the jar is restored in the start-up task once it answers.
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool answered = false;
    auto ui_thread = std::this_thread::get_id();
    std::thread::id asked_on;
    // The chooser records its thread and blocks until the test sets answered. Setup returning
    // while it is still blocked shows that neither setup nor the window waits on the key store.
    auto slow_chooser = [&](const std::filesystem::path& data_folder) {
        std::unique_lock lock(mutex);
        asked = true;
        asked_on = std::this_thread::get_id();
        changed.notify_all();
        changed.wait(lock, [&] { return answered; });
        return auth::KeyStores { std::make_shared<auth::KeyFileStore>(data_folder / auth::KEY_FILE_NAME), {} };
    };

    ASSERT_FALSE(setup(app, { "/usr/bin/lumivane" }, "", slow_chooser).is_error());
    ASSERT_TRUE(shell.built_settings());
    EXPECT_EQ(shell.built_settings()->start_url, "lumivane://localhost/loading.html");
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return asked; });
        EXPECT_NE(asked_on, ui_thread);
        // While the chooser is blocked, the session has no cookie file yet.
        EXPECT_FALSE(app.state->http_session->cookie_file.copy().has_value());
        answered = true;
    }
    changed.notify_all();
    // Once the chooser answers, the cookie file becomes cookies.json in the data folder. The test
    // polls for it because it is set on another thread.
    EXPECT_TRUE(test_support::wait_until([&] { return app.state->http_session->cookie_file.copy().has_value(); }));
    EXPECT_EQ(app.state->http_session->cookie_file.copy(), home / "data" / "cookies.json");
}

TEST_F(Setup, removes_the_temporary_files_a_killed_run_left_in_the_data_folder)
{
    auto data = home / "data";
    std::filesystem::create_directories(data / ".lumivane-folder.tmp");
    // Only entries named .lumivane-<something>.tmp that are not directories are removed. A
    // directory of that form stays, and so do a name without the leading dot, a name with a
    // further suffix, and folders.json.
    for (const char* name : { ".lumivane-k2x9q0a1bc.tmp", ".lumivane-a.tmp", "folders.json", "lumivane-a.tmp", ".lumivane-a.tmp.keep" })
        test_support::write_file(data / name, "half");
    test_support::LogCapture logs("info");
    ASSERT_FALSE(setup(app, {}, "").is_error());
    EXPECT_FALSE(std::filesystem::exists(data / ".lumivane-k2x9q0a1bc.tmp"));
    EXPECT_FALSE(std::filesystem::exists(data / ".lumivane-a.tmp"));
    for (const char* kept : { ".lumivane-folder.tmp", "folders.json", "lumivane-a.tmp", ".lumivane-a.tmp.keep" })
        EXPECT_TRUE(std::filesystem::exists(data / kept)) << kept;
    // Each removal is logged at info with the file's full path.
    EXPECT_TRUE(logs.contains("[setup] removed the stale temporary file " + (data / ".lumivane-a.tmp").string()));
}
