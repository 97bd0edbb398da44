/*
 * Checks the saved-file toast from three sides: the JSON payload built from a path and a byte
 * size, the script that hands that payload to the page, and show_saved_toast, which queues the
 * script into the main window of a FakeShell and logs what it does. The payload is compact JSON
 * with the keys name, path and size in that order. Without a main window nothing is queued or
 * logged. A failing evaluation is logged as a warning after the dispatch line.
 */
#include "folders/saved_toast.h"

#include "support/fake_shell.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace lumivane;
using namespace lumivane::test_support;

TEST(SavedToast, payload_is_compact_with_name_path_size_in_order)
{
    struct Case {
        const char* path;
        std::uint64_t size;
        const char* json;
    };
    // A trailing slash takes the last non-empty component as the name ("Docs"), and the bare root
    // falls back to document.pdf. Quotes and backslashes are JSON-escaped. Valid multibyte UTF-8
    // passes through unchanged, and an invalid byte 0xFF becomes EF BF BD, the replacement
    // character, in both the name and the path.
    const Case cases[] = {
        { "/home/ada/Docs/report.pdf", 1234, R"({"name":"report.pdf","path":"/home/ada/Docs/report.pdf","size":1234})" },
        { "/home/ada/Docs/", 0, R"({"name":"Docs","path":"/home/ada/Docs/","size":0})" },
        { "/", 5, R"({"name":"document.pdf","path":"/","size":5})" },
        { "/tmp/say \"hi\"\\.pdf", 1, R"({"name":"say \"hi\"\\.pdf","path":"/tmp/say \"hi\"\\.pdf","size":1})" },
        { "/tmp/r\xC3\xA9sum\xC3\xA9.pdf", 2, "{\"name\":\"r\xC3\xA9sum\xC3\xA9.pdf\",\"path\":\"/tmp/r\xC3\xA9sum\xC3\xA9.pdf\",\"size\":2}" },
        { "/tmp/bad\xFF.pdf", 3, "{\"name\":\"bad\xEF\xBF\xBD.pdf\",\"path\":\"/tmp/bad\xEF\xBF\xBD.pdf\",\"size\":3}" },
    };
    for (const auto& test_case : cases) {
        // All cases share one EXPECT, so the trace labels a failure with the path of the case that
        // produced it.
        SCOPED_TRACE(test_case.path);
        EXPECT_EQ(folders::to_json_text(folders::saved_toast_payload(test_case.path, test_case.size)), test_case.json);
    }
}

TEST(SavedToast, script_calls_the_helper_or_warns)
{
    auto script = folders::saved_toast_script(folders::saved_toast_payload("/d/a.pdf", 7));
    // The payload is inserted verbatim as the helper's argument, and the guard lets the script run
    // harmlessly before the page has installed the helper.
    EXPECT_EQ(script,
        "if (window.__lumivaneShowSavedToast) { window.__lumivaneShowSavedToast("
        R"({"name":"a.pdf","path":"/d/a.pdf","size":7})"
        "); } else { console.warn('[lumivane] toast helper not yet installed'); }");
}

TEST(SavedToast, is_queued_into_the_main_window_page)
{
    FakeShell shell;
    LogCapture log("debug");
    folders::show_saved_toast(shell, "/d/a.pdf", 7);
    EXPECT_EQ(shell.window()->scripts(), std::vector<std::string> { folders::saved_toast_script(folders::saved_toast_payload("/d/a.pdf", 7)) });
    EXPECT_EQ(log.messages(), std::vector<std::string> { "[mirror] dispatching saved toast for /d/a.pdf" });
    // The capture level is debug, yet the dispatch line must carry the INFO level and the commands
    // module target.
    EXPECT_NE(log.lines()[0].find("INFO  lumivane_desktop_lib::commands]"), std::string::npos);
}

TEST(SavedToast, without_a_window_nothing_happens_and_a_failed_evaluation_is_logged)
{
    FakeShell shell;
    shell.set_main_window_present(false);
    {
        LogCapture log("debug");
        folders::show_saved_toast(shell, "/d/a.pdf", 7);
        EXPECT_TRUE(log.messages().empty());
        EXPECT_TRUE(shell.window()->scripts().empty());
    }
    shell.set_main_window_present(true);
    // From here on every script evaluation in the window fails with this message.
    shell.window()->fail_scripts("the web view is gone");
    LogCapture log("debug");
    folders::show_saved_toast(shell, "/d/a.pdf", 7);
    // The eval failure is logged after the dispatch line, so it is the second captured line that
    // is checked for the WARN level.
    EXPECT_EQ(log.messages(), (std::vector<std::string> { "[mirror] dispatching saved toast for /d/a.pdf", "[mirror] eval failed: the web view is gone" }));
    EXPECT_NE(log.lines()[1].find("WARN  lumivane_desktop_lib::commands]"), std::string::npos);
}
