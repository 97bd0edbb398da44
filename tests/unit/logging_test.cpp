/*
 * Tests the logger's filter and its output. parse_filter reads a comma-separated spec of bare
 * levels and target=level directives, keeps every piece it can't read in problems, and builds a
 * Filter whose enabled decides each target and level. LogCapture installs a filter from a spec,
 * with an optional text after "/" that messages must match, and collects what passes. The stderr
 * tests send the process's standard error to a temporary file, install the real logger with a
 * colour style, and then install an errors-only logger again.
 */
#include "runtime/logging.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace lumivane;

TEST(LogFilter, without_a_variable_only_errors_pass)
{
    // Error passes for any target, and every lower level is off.
    auto filter = log::Filter::errors_only();
    EXPECT_TRUE(filter.enabled(log::AUTH, log::Level::Error));
    EXPECT_FALSE(filter.enabled(log::AUTH, log::Level::Warn));
    EXPECT_FALSE(filter.enabled(log::ROOT, log::Level::Info));
}

TEST(LogFilter, directives_select_targets_and_levels)
{
    struct Case {
        const char* spec;
        std::string_view target;
        log::Level level;
        bool expected;
    };
    // A bare level covers every target. A target directive covers that module and those below it,
    // matched by whole :: components, and when it is the only directive, other targets log
    // nothing, not even warnings. A target with no level enables every level down to Trace, level
    // names ignore case, and the more specific directive wins: auth=off silences even errors while
    // warn still covers config.
    const Case cases[] = {
        { "info", log::CONFIG, log::Level::Info, true },
        { "info", log::CONFIG, log::Level::Debug, false },
        { "lumivane_desktop_lib=debug", log::AUTH, log::Level::Debug, true },
        { "lumivane_desktop_lib::auth=debug", log::AUTH, log::Level::Debug, true },
        { "lumivane_desktop_lib::auth=debug", log::ROOT, log::Level::Warn, false },
        { "lumivane_desktop_lib::auth=debug", log::COMMANDS, log::Level::Info, false },
        // A target's name prefix that is not a whole component does not cover it.
        { "lumivane_desktop_lib::a=debug", log::AUTH, log::Level::Info, false },
        { "warn,lumivane_desktop_lib::auth=off", log::AUTH, log::Level::Error, false },
        { "warn,lumivane_desktop_lib::auth=off", log::CONFIG, log::Level::Warn, true },
        { "lumivane_desktop_lib", log::FOLDERS, log::Level::Trace, true },
        { "INFO", log::FOLDERS, log::Level::Info, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.spec) + " / " + std::string(c.target));
        auto parsed = log::parse_filter(c.spec);
        EXPECT_TRUE(parsed.problems.empty());
        EXPECT_EQ(parsed.filter.enabled(c.target, c.level), c.expected);
    }
}

TEST(LogFilter, unreadable_directives_are_reported_and_ignored)
{
    // Three of the four pieces are rejected: an unknown level, an empty target and a target with
    // inner spaces. The readable info still applies, and problems keep the order of the spec.
    auto parsed = log::parse_filter("info,lumivane_desktop_lib=loud,=debug, bad target ");
    ASSERT_EQ(parsed.problems.size(), 3u);
    EXPECT_EQ(parsed.problems[0], "lumivane_desktop_lib=loud");
    EXPECT_TRUE(parsed.filter.enabled(log::ROOT, log::Level::Info));
    EXPECT_FALSE(parsed.filter.enabled(log::ROOT, log::Level::Debug));
}

TEST(LogFilter, text_filter_keeps_matching_messages_only)
{
    test_support::LogCapture capture("info/[nav]");
    // Both messages pass the Info level, but only the one matching "[nav]" is kept, formatted with
    // its argument.
    log::info(log::ROOT, "[nav] allow {}", "x");
    log::info(log::ROOT, "[auth] other");
    EXPECT_EQ(capture.messages(), std::vector<std::string> { "[nav] allow x" });
}

TEST(Logger, writes_only_what_the_filter_enables)
{
    {
        test_support::LogCapture capture("error");
        log::warn(log::AUTH, "[auth] hidden");
        EXPECT_TRUE(capture.messages().empty());
    }
    {
        test_support::LogCapture capture("info");
        log::info(log::AUTH, "[auth] shown {}", 1);
        log::debug(log::AUTH, "[auth] hidden");
        EXPECT_EQ(capture.messages(), std::vector<std::string> { "[auth] shown 1" });
    }
}

namespace {

// Runs the stderr logger with the given style, with standard error sent to a file.
std::string stderr_output_with_style(log::Style style)
{
    // mkstemp fills in the X's in place and opens the file. Standard error is flushed first, so
    // output already buffered does not end up in the file.
    char name[] = "/tmp/lumivane-log-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    fflush(stderr);
    // A duplicate of the real standard error is kept so it can be put back after the single
    // warning is written.
    int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    log::install(log::parse_filter("info").filter, style);
    log::warn(log::ROOT, "[nav] BLOCK about:blank");
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    unlink(name);
    // Reinstalls an errors-only filter with a null sink, so the logger installed above is not used
    // by later tests.
    log::install_with_sink(log::Filter::errors_only(), nullptr);
    return text.str();
}

} // namespace

TEST(Logger, style_decides_colour_on_standard_error)
{
    auto plain = stderr_output_with_style(log::Style::Never);
    // Plain output pins the layout: the level padded to five characters, the target in brackets,
    // then the message.
    EXPECT_NE(plain.find("WARN  lumivane_desktop_lib] [nav] BLOCK about:blank"), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);

    auto coloured = stderr_output_with_style(log::Style::Always);
    EXPECT_NE(coloured.find('\x1b'), std::string::npos);

    // Standard error is a file here, not a terminal: "auto" writes no colour.
    auto automatic = stderr_output_with_style(log::Style::Auto);
    EXPECT_EQ(automatic.find('\x1b'), std::string::npos);
}
