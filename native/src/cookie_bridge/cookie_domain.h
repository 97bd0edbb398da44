#pragma once

// Which domain the web view's copies of the session cookies are set for, so that both the
// service and the editor receive them.

#include <string>
#include <string_view>

namespace lumivane::cookie_bridge {

// The host of an absolute URL (lower case, without port), or empty.
std::string url_host(std::string_view url);

// "." + P when the two hosts differ and are x.P and y.P; otherwise the base host.
std::string shared_cookie_domain(std::string_view base_url, std::string_view editor_url);

} // namespace lumivane::cookie_bridge
