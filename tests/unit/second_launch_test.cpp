/*
 * Checks on_second_instance, run when the program is launched again. With a main window present,
 * it calls present on that window once and logs nothing, even at trace level. Without a main
 * window it makes no window call, whatever arguments and working folder it is given.
 */
#include "lib/second_launch.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace lumivane;

TEST(OnSecondInstance, brings_the_main_window_forward_and_logs_nothing)
{
    test_support::FakeShell shell;
    TaskRuntime runtime;
    test_support::LogCapture capture("trace");
    on_second_instance(test_support::make_app(shell, runtime), { "/usr/bin/lumivane", "a.pdf" }, "/tmp");
    EXPECT_EQ(shell.window()->calls(), std::vector<std::string> { "present" });
    EXPECT_TRUE(capture.lines().empty());
}

TEST(OnSecondInstance, without_a_main_window_does_nothing)
{
    test_support::FakeShell shell;
    TaskRuntime runtime;
    shell.set_main_window_present(false);
    on_second_instance(test_support::make_app(shell, runtime), { "/usr/bin/lumivane" }, "/");
    EXPECT_TRUE(shell.window()->calls().empty());
}
