#include "app/navigation_policy.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>

using namespace lumivane;

namespace {

constexpr const char* EDITOR = "https://editor.example";
constexpr const char* BASE = "https://www.service.example";

struct PolicyCase {
    const char* rule;
    const char* url;
    NavigationAction expected;
};

std::string expected_line(NavigationAction action, const char* url)
{
    switch (action) {
    case NavigationAction::Allow:
        return std::string("[nav] allow ") + url;
    case NavigationAction::HandToBrowser:
        return std::string("[nav] handing ") + url + " to the browser";
    case NavigationAction::Block:
        break;
    }
    return std::string("[nav] BLOCK ") + url;
}

log::Level expected_level(NavigationAction action)
{
    switch (action) {
    case NavigationAction::Allow:
        return log::Level::Debug;
    case NavigationAction::HandToBrowser:
        return log::Level::Info;
    case NavigationAction::Block:
        break;
    }
    return log::Level::Warn;
}

void check_cases(const std::vector<PolicyCase>& cases, const char* editor, const char* base, BrowserHandOff hand_off)
{
    for (const auto& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.rule) + ": " + test_case.url);
        auto decision = decide_navigation(test_case.url, editor, base, hand_off);
        EXPECT_EQ(decision.action, test_case.expected);
        EXPECT_EQ(decision.level, expected_level(test_case.expected));
        EXPECT_EQ(decision.log_line, expected_line(test_case.expected, test_case.url));
    }
}

} // namespace

TEST(NavigationPolicy, decides_every_rule_with_its_log_line)
{
    using enum NavigationAction;
    check_cases(
        {
            { "own scheme", "lumivane://localhost/loading.html", Allow },
            { "own scheme, any path", "lumivane://localhost/login%2Ehtml?x#y", Allow },
            { "own scheme in capitals", "LUMIVANE://localhost/", Allow },
            { "own scheme, the origin alone", "lumivane://localhost", Allow },
            { "own scheme, a query on the origin", "lumivane://localhost?x", Allow },
            { "own scheme on another host", "lumivane://evil.example/x", Block },
            { "own scheme on a host that starts like the local one", "lumivane://localhost.evil.example/x", Block },
            { "own scheme with user information", "lumivane://user@localhost/", Block },
            { "own scheme with a port", "lumivane://localhost:8080/", Block },
            { "own scheme without a host", "lumivane:/welcome.html", Block },
            { "own scheme, the menu's event names are no pages", "lumivane://menu/go-home", Block },
            { "no plain-http local origin: loopback servers are not local pages", "http://localhost/welcome.html", Block },
            { "https on the local host name", "https://localhost/", Block },
            { "no host", "about:blank", Block },
            { "no host: data URL", "data:text/html,<p>hi</p>", Block },
            { "no host: file URL", "file:///etc/passwd", Block },
            { "editor, any path", "https://editor.example/en/2f1c-doc", Allow },
            { "editor over http: the scheme is not compared", "http://editor.example/", Allow },
            { "editor with the default port written out", "https://editor.example:443/x", Allow },
            { "http with 443 is another authority", "http://editor.example:443/x", Block },
            { "user information is not part of the authority", "https://user:secret@editor.example/x", Allow },
            { "host case is folded by the parser", "https://EDITOR.example/x", Allow },
            { "another port of the editor host", "https://editor.example:8443/", Block },
            { "service web viewer", "https://www.service.example/en/web-viewer", Allow },
            { "service web viewer with a query", "https://www.service.example/en/web-viewer?doc=1", Allow },
            { "service web viewer, deeper path", "https://www.service.example/xx/web-viewer/abc", Allow },
            { "web viewer as first segment", "https://www.service.example/web-viewer", HandToBrowser },
            { "web viewer in other letter case", "https://www.service.example/en/Web-Viewer", HandToBrowser },
            { "web viewer with a suffix", "https://www.service.example/en/web-viewer.html", HandToBrowser },
            { "web viewer old", "https://www.service.example/en/web-viewer-old", HandToBrowser },
            { "service account page", "https://www.service.example/en/account", HandToBrowser },
            { "service locale page", "https://www.service.example/en", HandToBrowser },
            { "service root", "https://www.service.example/", HandToBrowser },
            { "any other authority", "https://elsewhere.example/", Block },
            { "a look-alike subdomain", "https://editor.example.evil.example/", Block },
        },
        EDITOR, BASE, BrowserHandOff::Available);
}

TEST(NavigationPolicy, blocks_service_pages_while_no_browser_hand_off_exists)
{
    using enum NavigationAction;
    check_cases(
        {
            { "service account page", "https://www.service.example/en/account", Block },
            { "service web viewer still allowed", "https://www.service.example/en/web-viewer", Allow },
        },
        EDITOR, BASE, BrowserHandOff::Unavailable);
}

TEST(NavigationPolicy, one_authority_for_both_origins_allows_every_page_of_it)
{
    using enum NavigationAction;
    check_cases(
        {
            { "editor rule wins", "https://same.example/en/account", Allow },
            { "web viewer too", "https://same.example/en/web-viewer", Allow },
        },
        "https://same.example", "http://same.example", BrowserHandOff::Available);
}

TEST(NavigationPolicy, loopback_origins_with_ports)
{
    using enum NavigationAction;
    check_cases(
        {
            { "editor on a port", "http://127.0.0.1:4100/en/doc", Allow },
            { "service on its port", "http://127.0.0.1:4200/en/account", HandToBrowser },
            { "a third port", "http://127.0.0.1:4300/", Block },
            { "localhost is another host than 127.0.0.1", "http://localhost:4100/", Block },
        },
        "http://127.0.0.1:4100", "http://127.0.0.1:4200", BrowserHandOff::Available);
}

// The engine loads an internationalised host in its ASCII form; an origin configured with
// the Unicode spelling must still name those pages.
TEST(NavigationPolicy, internationalised_origins_are_compared_in_their_ascii_form)
{
    using enum NavigationAction;
    check_cases(
        {
            { "editor page as the engine spells it", "https://xn--diteur-9ua.example/en/doc", Allow },
            { "editor page in Unicode", "https://\xc3\xa9" "diteur.example/en/doc", Allow },
            { "editor page in Unicode capitals", "https://\xc3\x89" "DITEUR.example/en/doc", Allow },
            { "service web viewer as the engine spells it", "https://xn--bcher-kva.example/en/web-viewer", Allow },
            { "service page as the engine spells it", "https://xn--bcher-kva.example/en/account", HandToBrowser },
            { "the name without its accent is another host", "https://editeur.example/en/doc", Block },
        },
        "https://\xc3\xa9" "diteur.example", "https://b\xc3\xbc" "cher.example", BrowserHandOff::Available);
    check_cases({ { "an origin configured in ASCII names the Unicode spelling too", "https://\xc3\xa9" "diteur.example/", Allow } },
        "https://xn--diteur-9ua.example", BASE, BrowserHandOff::Available);
}

TEST(NavigationPolicy, hook_logs_with_the_root_target_and_answers)
{
    setenv("LUMIVANE_EDITOR_URL", "http://127.0.0.1:4100", 1);
    setenv("LUMIVANE_BASE_URL", "http://127.0.0.1:4200", 1);
    test_support::FakeShell shell;
    TaskRuntime runtime;
    auto app = test_support::make_app(shell, runtime);
    test_support::LogCapture capture("lumivane_desktop_lib=debug,lumivane_desktop_lib::config=off");

    EXPECT_TRUE(navigation_policy(app, "http://127.0.0.1:4100/en/doc"));
    EXPECT_FALSE(navigation_policy(app, "http://127.0.0.1:4200/en/account"));
    EXPECT_FALSE(navigation_policy(app, "about:blank"));

    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("DEBUG lumivane_desktop_lib] [nav] allow http://127.0.0.1:4100/en/doc"), std::string::npos);
    EXPECT_NE(lines[1].find("INFO  lumivane_desktop_lib] [nav] handing http://127.0.0.1:4200/en/account to the browser"),
        std::string::npos);
    EXPECT_NE(lines[2].find("WARN  lumivane_desktop_lib] [nav] BLOCK about:blank"), std::string::npos);

    // Signed out, the refused service page reaches the browser exactly as asked for.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (shell.opened().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(shell.opened(), (std::vector<std::string> { "http://127.0.0.1:4200/en/account" }));
}
