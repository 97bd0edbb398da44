#include "window/main_window.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace lumivane;

TEST(MainWindow, is_the_shell_s_window_of_the_moment_and_nothing_without_a_shell)
{
    test_support::FakeShell shell;
    TaskRuntime runtime;
    auto app = test_support::make_app(shell, runtime);
    shell.set_main_window_present(false);
    EXPECT_EQ(main_window(app), nullptr);
    shell.set_main_window_present(true);
    EXPECT_EQ(main_window(app), shell.window());
    // A window that has closed is not handed out again from an earlier answer.
    shell.set_main_window_present(false);
    EXPECT_EQ(main_window(app), nullptr);

    // A copy of the handle with no shell gives nullptr rather than failing.
    AppHandle without_shell = app;
    without_shell.shell = nullptr;
    EXPECT_EQ(main_window(without_shell), nullptr);
}

TEST(NavigateLocal, composes_the_local_page_url)
{
    test_support::FakeMainWindow window;
    test_support::LogCapture capture;
    navigate_local(window, "welcome.html");
    navigate_local(window, "login.html");
    EXPECT_EQ(window.navigations(),
        (std::vector<std::string> { "lumivane://localhost/welcome.html", "lumivane://localhost/login.html" }));
    // Navigations that succeed write no log line.
    EXPECT_TRUE(capture.lines().empty());
}

TEST(NavigateLocal, logs_a_name_that_does_not_make_a_url)
{
    test_support::FakeMainWindow window;
    test_support::LogCapture capture;
    // The space makes the URL fail to parse, so nothing is navigated and one warning names the
    // full URL and the parser's reason.
    navigate_local(window, "bad page.html");
    EXPECT_TRUE(window.navigations().empty());
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("WARN  lumivane_desktop_lib::commands] [nav] could not parse lumivane://localhost/bad page.html: Bad path"),
        std::string::npos)
        << lines[0];
}

TEST(NavigateLocal, logs_a_refused_navigation)
{
    test_support::FakeMainWindow window;
    // Every later navigation on this window fails with this message, and the failure is logged
    // with the URL.
    window.fail_navigations("the main window is closed");
    test_support::LogCapture capture;
    navigate_local(window, "login.html");
    EXPECT_EQ(capture.messages(),
        std::vector<std::string> { "[nav] navigate(lumivane://localhost/login.html) failed: the main window is closed" });
}

TEST(NavigateUrl, sends_absolute_urls_and_drops_everything_else_silently)
{
    test_support::FakeMainWindow window;
    test_support::LogCapture capture;
    // Only the first call reaches the window: two inputs are not absolute URLs, the last is
    // refused by the window, and none of them logs.
    navigate_url(window, "https://editor.example/en/1b2c");
    navigate_url(window, "not a url");
    navigate_url(window, "/en/relative");
    window.fail_navigations("the main window is closed");
    navigate_url(window, "https://editor.example/en/3d4e");
    EXPECT_EQ(window.navigations(), std::vector<std::string> { "https://editor.example/en/1b2c" });
    EXPECT_TRUE(capture.lines().empty());
}
