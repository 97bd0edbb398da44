/*
 * Checks config::env_url, which reads a URL from an environment variable, trims blanks and
 * trailing slashes, and accepts only absolute http or https values, returning the fallback
 * otherwise. A table drives the first test: each case sets or unsets the one variable, calls
 * env_url, and compares both the result and the lines captured at debug level. Further tests check
 * the log target and levels and the fixed constants. They also check that EDITOR_URL keeps its
 * first-read value after the environment changes.
 */
#include "config/origins.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace lumivane;

namespace {

// Every case writes to this one variable, so the loop resets it each round and the test unsets it
// at the end, leaving the environment as other tests expect.
constexpr const char* VARIABLE = "LUMIVANE_TEST_ORIGIN";
constexpr const char* FALLBACK = "https://fallback.example";

// One table row: rule labels the trace, value is what the variable holds, expected is env_url's
// result, and log_line is the single message that must be captured.
struct EnvUrlCase {
    const char* rule;
    std::optional<std::string> value; // nothing: unset
    std::string expected;
    std::optional<std::string> log_line; // nothing: no line at all
};

} // namespace

TEST(EnvUrl, reads_cleans_or_falls_back)
{
    // A refused value is quoted and escaped before this tail, whereas an accepted value is logged
    // as NAME = url with no quotes.
    const std::string warn_tail = " is not an absolute http(s) URL; using https://fallback.example";
    const std::vector<EnvUrlCase> cases = {
        { "unset: the fallback, silently", std::nullopt, FALLBACK, std::nullopt },
        { "blanks, a tab and two trailing slashes are dropped", " \thttp://127.0.0.1:9000// ", "http://127.0.0.1:9000",
            "[config] LUMIVANE_TEST_ORIGIN = http://127.0.0.1:9000" },
        { "Unicode white space is trimmed too", "\xe3\x80\x80https://x.example\xc2\xa0", "https://x.example",
            "[config] LUMIVANE_TEST_ORIGIN = https://x.example" },
        { "only blanks and slashes leave nothing to parse", "  //  ", FALLBACK,
            "[config] LUMIVANE_TEST_ORIGIN=\"  //  \"" + warn_tail },
        { "ftp is refused", "ftp://files.example", FALLBACK,
            "[config] LUMIVANE_TEST_ORIGIN=\"ftp://files.example\"" + warn_tail },
        { "file is refused", "file:///tmp/x", FALLBACK, "[config] LUMIVANE_TEST_ORIGIN=\"file:///tmp/x\"" + warn_tail },
        { "an upper-case scheme is kept as written", "HTTPS://Editor.Example", "HTTPS://Editor.Example",
            "[config] LUMIVANE_TEST_ORIGIN = HTTPS://Editor.Example" },
        { "a path is kept without its trailing slashes", "https://x.example/app//", "https://x.example/app",
            "[config] LUMIVANE_TEST_ORIGIN = https://x.example/app" },
        { "no host", "http://", FALLBACK, "[config] LUMIVANE_TEST_ORIGIN=\"http://\"" + warn_tail },
        { "quotes, backslashes and control characters are escaped", "a\"b\\c\td\r\n\x01", FALLBACK,
            "[config] LUMIVANE_TEST_ORIGIN=\"a\\\"b\\\\c\\td\\r\\n\\u{1}\"" + warn_tail },
        { "text that is not UTF-8 falls back silently", "https://x.example/\xff", FALLBACK, std::nullopt },
    };

    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        // A fresh capture each round means messages() holds only this case's lines, so the size
        // check below sees exactly one or none.
        test_support::LogCapture capture("debug");
        if (test_case.value)
            setenv(VARIABLE, test_case.value->c_str(), 1);
        else
            unsetenv(VARIABLE);

        EXPECT_EQ(config::env_url(VARIABLE, FALLBACK), test_case.expected);

        auto messages = capture.messages();
        if (test_case.log_line) {
            // ASSERT ends this case before messages[0] is read when the count is wrong.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], *test_case.log_line);
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
    unsetenv(VARIABLE);
}

TEST(EnvUrl, lines_carry_the_config_target_and_level)
{
    test_support::LogCapture capture("debug");
    setenv(VARIABLE, "https://ok.example", 1);
    (void)config::env_url(VARIABLE, FALLBACK);
    setenv(VARIABLE, "nonsense", 1);
    (void)config::env_url(VARIABLE, FALLBACK);
    unsetenv(VARIABLE);

    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The second value has no scheme and is refused at warning level, while the accepted first is
    // logged at info; both carry the config target.
    EXPECT_NE(lines[0].find(" INFO  lumivane_desktop_lib::config] "), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" WARN  lumivane_desktop_lib::config] "), std::string::npos) << lines[1];
}

TEST(Origins, constants_and_first_use_is_fixed)
{
    EXPECT_EQ(config::LOCALE, "en");
    EXPECT_EQ(config::USER_AGENT, "LumivaneDesktop/0.1.0 (WebKitGTK)");

    // The first read drops the trailing slash; the second setenv then shows that later calls
    // return the stored text instead of reading the variable again.
    setenv("LUMIVANE_EDITOR_URL", "http://127.0.0.1:1234/", 1);
    const std::string first = config::EDITOR_URL();
    EXPECT_EQ(first, "http://127.0.0.1:1234");
    setenv("LUMIVANE_EDITOR_URL", "http://127.0.0.1:9999", 1);
    EXPECT_EQ(config::EDITOR_URL(), first);
    unsetenv("LUMIVANE_EDITOR_URL");

    unsetenv("LUMIVANE_BASE_URL");
    EXPECT_EQ(config::BASE_URL(), config::default_base_url());
    // The default base URL carries no trailing slash, matching how env_url trims a supplied one.
    EXPECT_EQ(config::default_base_url().back() == '/', false);
}
