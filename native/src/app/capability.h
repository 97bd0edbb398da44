#pragma once

// The main window's capability: which of the shell's own page operations a page may use,
// decided from the page's URL and the configured origins alone. The application's page
// commands are outside it: any page of the main window may call them.
//
// Operations are named "<facility>.<operation>" ("window.is_maximized"); no command name
// contains a ".", so the two never meet.

#include <span>
#include <string>
#include <string_view>

namespace lumivane {

enum class PageKind {
    Local, // served from the shell's own origin
    Editor, // the editor origin, or the service's web viewer: the remote pages the window shows
    Other,
};

PageKind classify_page(std::string_view url, std::string_view editor_url, std::string_view base_url);

// A call is judged by two witnesses: the URL the page bridge read in the calling document
// and the URL the window shows when the call arrives. While a navigation swaps documents
// they can differ; then the call gets no grant at all.
PageKind kind_of_call(PageKind reported, PageKind shown);

bool is_operation_name(std::string_view name);

// Every operation of the shell, facility by facility; all of them are granted to local pages.
std::span<const std::string_view> shell_operations();
bool is_known_operation(std::string_view name);

// Local pages: every operation; editor pages: registering an event listener; others: none.
bool is_granted(PageKind kind, std::string_view operation);

// The rejection of an operation that the capability does not grant.
std::string operation_refused_text(std::string_view operation);

// The opener's URL scope: "mailto:*", "tel:*", "http://*" and "https://*".
bool opener_url_in_scope(std::string_view url);
std::string opener_url_refused_text(std::string_view url);

// The file system's path scope is empty: no path is allowed. The opener has no path scope
// either, so its path operations refuse every path the same way.
bool path_in_scope(std::string_view path);
std::string path_refused_text(std::string_view path);

// Operations that only mean something on other systems (the macOS menu roles, the tray,
// the mobile application listeners).
bool is_unsupported_on_this_platform(std::string_view operation);
inline constexpr std::string_view NOT_SUPPORTED_TEXT = "not supported on this platform";

} // namespace lumivane
