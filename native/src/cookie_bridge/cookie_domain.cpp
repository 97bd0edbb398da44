/*
 * Reduces two service URLs to the cookie domain they can share, comparing what follows each host's
 * first dot.
 */
#include "cookie_bridge/cookie_domain.h"

#include "core/url.h"

namespace lumivane::cookie_bridge {

std::string url_host(std::string_view url)
{
    auto parsed = Url::parse(url);
    if (parsed.is_error())
        return {};
    // A parse failure and a URL without a host both give an empty string, which never matches in
    // shared_cookie_domain.
    return parsed.value().host().value_or("");
}

std::string shared_cookie_domain(std::string_view base_url, std::string_view editor_url)
{
    std::string base = url_host(base_url);
    std::string editor = url_host(editor_url);
    auto base_dot = base.find('.');
    auto editor_dot = editor.find('.');
    // For example, api.example.com and edit.example.com give ".example.com". example.com and
    // edit.example.com give "example.com", because "com" and "example.com" differ.
    if (!base.empty() && !editor.empty() && base != editor && base_dot != std::string::npos
        && editor_dot != std::string::npos && base.substr(base_dot + 1) == editor.substr(editor_dot + 1))
        return "." + base.substr(base_dot + 1);
    return base;
}

} // namespace lumivane::cookie_bridge
