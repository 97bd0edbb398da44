#include "app/navigation_decision.h"

#include "window/main_window.h"
#include "core/url.h"

#include <fmt/format.h>

#include <optional>

namespace lumivane {

namespace {

// The scheme as the text spells it (letters, digits, "+", "-", "." after a letter, up to
// the first ":"), in lower case; empty when the text does not start with one. Read from
// the text because URLs such as "about:blank" have no authority for the URL parser.
std::string scheme_of(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

// Whether the path's second segment ("/en/web-viewer/...": piece 2 of a split at "/") is
// exactly "web-viewer".
bool is_web_viewer_path(std::string_view path)
{
    size_t piece = 0;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece == 2)
            return segment == "web-viewer";
        if (end == std::string_view::npos)
            return false;
        start = end + 1;
        ++piece;
    }
}

// Whether the text after the scheme's ":" names the local origin exactly: "//localhost",
// then the end, a path, a query or a fragment. The engine writes hosts in lower case.
bool names_local_origin(std::string_view after_scheme)
{
    std::string authority = fmt::format("//{}", LOCAL_HOST);
    if (!after_scheme.starts_with(authority))
        return false;
    auto rest = after_scheme.substr(authority.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationDecision allow(std::string_view url)
{
    return { NavigationAction::Allow, log::Level::Debug, fmt::format("[nav] allow {}", url) };
}

NavigationDecision refuse(std::string_view url, std::optional<std::string> url_authority, std::string_view base_url,
    BrowserHandOff hand_off)
{
    // Only the service's own pages go to the browser; everything else is simply blocked.
    if (hand_off == BrowserHandOff::Available && url_authority == parse_authority(base_url))
        return { NavigationAction::HandToBrowser, log::Level::Info, fmt::format("[nav] handing {} to the browser", url) };
    return { NavigationAction::Block, log::Level::Warn, fmt::format("[nav] BLOCK {}", url) };
}

} // namespace

NavigationDecision decide_navigation(std::string_view url, std::string_view editor_url, std::string_view base_url,
    BrowserHandOff hand_off)
{
    // Rule 1: the application's own scheme serves only the compiled-in pages, and only on
    // its one host; on any other the engine would commit its error page, where no script of
    // ours runs. There is no plain-http form of the local origin here: "http://localhost"
    // would reach whatever listens on the loopback interface, so it is judged like any other
    // address. Decided before any URL is parsed, so that the application's own pages need no
    // URL parser.
    if (scheme_of(url) == LOCAL_SCHEME) {
        if (names_local_origin(url.substr(LOCAL_SCHEME.size() + 1)))
            return allow(url);
        return refuse(url, std::nullopt, base_url, hand_off);
    }

    auto editor_authority = parse_authority(editor_url);
    auto base_authority = parse_authority(base_url);

    auto parsed = Url::parse(url);
    std::optional<std::string> authority;
    if (!parsed.is_error())
        authority = parsed.value().authority();

    // Rule 3: nothing without a host (about:blank, data: URLs).
    if (!authority)
        return refuse(url, authority, base_url, hand_off);
    // Rule 4: the editor origin, whatever the scheme and path.
    if (editor_authority && *editor_authority == *authority)
        return allow(url);
    // Rule 5: the service origin only for its web viewer.
    if (base_authority && *base_authority == *authority && is_web_viewer_path(parsed.value().path()))
        return allow(url);
    // Rule 6: everything else.
    return refuse(url, authority, base_url, hand_off);
}

} // namespace lumivane
