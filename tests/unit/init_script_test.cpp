/*
 * Checks init_script_prelude, which writes three window globals, a flag and two quoted origins,
 * ahead of the script text it is given.
 */
#include "app/init_script.h"

#include <gtest/gtest.h>

using namespace lumivane;

TEST(InitScriptPrelude, sets_the_three_globals_before_the_injected_script)
{
    EXPECT_EQ(init_script_prelude(false, "https://editor.example", "http://127.0.0.1:8123", "(()=>{})();\n"),
        "window.__lumivaneIsDev = false;\n"
        "window.__lumivaneEditorOrigin = \"https://editor.example\";\n"
        "window.__lumivaneBaseOrigin = \"http://127.0.0.1:8123\";\n"
        "(()=>{})();\n");
    EXPECT_EQ(init_script_prelude(true, "", "", ""),
        "window.__lumivaneIsDev = true;\nwindow.__lumivaneEditorOrigin = \"\";\nwindow.__lumivaneBaseOrigin = \"\";\n");
}

TEST(InitScriptPrelude, escapes_what_would_end_or_break_the_string_literal)
{
    auto prelude = init_script_prelude(false, "https://a.example/\"x\\y", "https://b.example/\t\r\n\x01", "");
    EXPECT_NE(prelude.find("window.__lumivaneEditorOrigin = \"https://a.example/\\\"x\\\\y\";\n"), std::string::npos);
    EXPECT_NE(prelude.find("window.__lumivaneBaseOrigin = \"https://b.example/\\t\\r\\n\\u{1}\";\n"), std::string::npos);
}
