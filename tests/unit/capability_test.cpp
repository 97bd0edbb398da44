/*
 * Tests the capability rules that decide what a page inside the app may do. classify_page sorts a
 * URL into Local, Editor or Other from the configured editor and base origins. kind_of_call
 * combines two independent classifications of one call, and is_granted decides per operation name
 * for each kind. The remaining checks cover the operation list and the scopes of the URL opener
 * and file paths, with their refusal texts.
 */
#include "app/capability.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace lumivane;

namespace {

constexpr std::string_view EDITOR = "https://editor.example.test";
constexpr std::string_view BASE = "https://www.example.test";

// Gives readable names in failure output. The trailing return covers a value outside the three
// enumerators.
const char* name_of(PageKind kind)
{
    switch (kind) {
    case PageKind::Local: return "local";
    case PageKind::Editor: return "editor";
    case PageKind::Other: return "other";
    }
    return "?";
}

} // namespace

TEST(ClassifyPage, tells_local_editor_and_other_pages_apart)
{
    struct Case {
        std::string_view url;
        PageKind kind;
    };
    // Local means the lumivane scheme with host localhost in any letter case and no port. Editor
    // means the editor origin (http too, and an explicit default port 443) or the base origin
    // under /en/web-viewer only. Look-alike hosts, other ports and other schemes are Other.
    for (auto [url, kind] : std::vector<Case> {
             { "lumivane://localhost/welcome.html", PageKind::Local },
             { "lumivane://localhost/", PageKind::Local },
             { "lumivane://LOCALHOST/login.html", PageKind::Local },
             { "lumivane://elsewhere/welcome.html", PageKind::Other },
             { "lumivane://localhost:8080/welcome.html", PageKind::Other },
             { "https://editor.example.test/en/1234", PageKind::Editor },
             { "http://editor.example.test/anything", PageKind::Editor },
             { "https://EDITOR.example.test:443/en/x", PageKind::Editor },
             { "https://editor.example.test:8443/en/x", PageKind::Other },
             { "https://www.example.test/en/web-viewer/abc", PageKind::Editor },
             { "https://www.example.test/en/web-viewer", PageKind::Editor },
             { "https://www.example.test/en/account", PageKind::Other },
             { "https://www.example.test/web-viewer", PageKind::Other },
             { "https://editor.example.test.evil.test/en/x", PageKind::Other },
             { "http://localhost/welcome.html", PageKind::Other },
             { "about:blank", PageKind::Other },
             { "data:text/html,<p>x</p>", PageKind::Other },
             { "", PageKind::Other },
         })
        EXPECT_EQ(name_of(classify_page(url, EDITOR, BASE)), std::string(name_of(kind))) << url;
}

TEST(ClassifyPage, follows_the_configured_origins)
{
    EXPECT_EQ(classify_page("http://127.0.0.1:4100/en/doc", "http://127.0.0.1:4100", "http://127.0.0.1:4200"),
        PageKind::Editor);
    // The same URL is Other once the editor origin is configured on another port, so
    // classification follows the arguments, not fixed hosts.
    EXPECT_EQ(classify_page("http://127.0.0.1:4100/en/doc", "http://127.0.0.1:4300", "http://127.0.0.1:4200"),
        PageKind::Other);
}

TEST(KindOfCall, grants_nothing_when_the_two_witnesses_disagree)
{
    EXPECT_EQ(kind_of_call(PageKind::Local, PageKind::Local), PageKind::Local);
    EXPECT_EQ(kind_of_call(PageKind::Editor, PageKind::Editor), PageKind::Editor);
    // Whenever the two classifications differ the result is Other, which is granted nothing.
    EXPECT_EQ(kind_of_call(PageKind::Editor, PageKind::Local), PageKind::Other);
    EXPECT_EQ(kind_of_call(PageKind::Local, PageKind::Editor), PageKind::Other);
    EXPECT_EQ(kind_of_call(PageKind::Other, PageKind::Local), PageKind::Other);
}

TEST(IsGranted, local_pages_get_every_operation_editor_pages_only_listen)
{
    // The list is expected to hold over 100 operations, so the loop checks a substantial set.
    ASSERT_GT(shell_operations().size(), 100u);
    for (auto operation : shell_operations()) {
        EXPECT_TRUE(is_operation_name(operation)) << operation;
        EXPECT_TRUE(is_granted(PageKind::Local, operation)) << operation;
        EXPECT_EQ(is_granted(PageKind::Editor, operation), operation == "event.listen") << operation;
        EXPECT_FALSE(is_granted(PageKind::Other, operation)) << operation;
    }
}

TEST(IsGranted, unknown_operations_and_the_host_name_are_granted_to_nobody)
{
    for (auto operation : { "os.hostname", "window.close", "window.set_title", "fs.write_file", "shell.execute",
             "event.listen ", "Event.listen", "" }) {
        for (auto kind : { PageKind::Local, PageKind::Editor, PageKind::Other })
            EXPECT_FALSE(is_granted(kind, operation)) << operation << " " << name_of(kind);
    }
}

TEST(ShellOperations, are_listed_once_each)
{
    std::set<std::string_view> seen;
    // insert reports false for a name already seen, which flags a duplicate.
    for (auto operation : shell_operations())
        EXPECT_TRUE(seen.insert(operation).second) << operation;
}

TEST(IsOperationName, never_matches_a_page_command)
{
    for (auto command : { "go_home", "open_path", "open_external", "platform_name", "trigger_save_in_editor",
             "upload_pending_pdf", "save_as_for_uuid" })
        EXPECT_FALSE(is_operation_name(command)) << command;
}

TEST(OpenerScope, allows_mail_telephone_and_web_addresses_only)
{
    for (auto url : { "mailto:someone@example.test", "tel:+4912345", "http://example.test/", "https://example.test/a?b",
             "http://" })
        EXPECT_TRUE(opener_url_in_scope(url)) << url;
    for (auto url : { "file:///etc/passwd", "ftp://example.test/", "HTTPS://example.test/", "javascript:alert(1)",
             "/home/user/a.pdf", "smb://host/share", "mailto", "", " https://example.test/" })
        EXPECT_FALSE(opener_url_in_scope(url)) << url;
    EXPECT_EQ(opener_url_refused_text("file:///etc/passwd"), "the URL \"file:///etc/passwd\" is outside the opener's scope");
}

TEST(PathScope, refuses_every_path)
{
    for (auto path : { "/", "/home/user/a.pdf", "relative.txt", "", "/tmp" })
        EXPECT_FALSE(path_in_scope(path)) << path;
    EXPECT_EQ(path_refused_text("/etc/passwd"), "the path \"/etc/passwd\" is outside the file-system scope");
}

TEST(Refusals, name_the_operation)
{
    EXPECT_EQ(operation_refused_text("window.title"), "\"window.title\" is not allowed on this page");
}

TEST(UnsupportedOperations, are_the_tray_the_macos_menu_roles_and_the_mobile_listeners)
{
    std::vector<std::string_view> unsupported;
    for (auto operation : shell_operations()) {
        if (is_unsupported_on_this_platform(operation))
            unsupported.push_back(operation);
    }
    // Exactly 15 listed operations are unsupported on this platform.
    EXPECT_EQ(unsupported.size(), 15u);
    EXPECT_TRUE(is_unsupported_on_this_platform("app.register_listener"));
    EXPECT_TRUE(is_unsupported_on_this_platform("menu.set_as_help_menu_for_macos_app"));
    EXPECT_TRUE(is_unsupported_on_this_platform("tray.new"));
    EXPECT_FALSE(is_unsupported_on_this_platform("menu.new"));
    EXPECT_FALSE(is_unsupported_on_this_platform("window.title"));
}
