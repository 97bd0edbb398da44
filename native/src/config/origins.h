#pragma once

// Where the service and its editor live. Both origins are read once per process from the
// environment, falling back to the built-in defaults chosen at build time.

#include <string>
#include <string_view>

namespace lumivane::config {

inline constexpr std::string_view LOCALE = "en";
inline constexpr std::string_view USER_AGENT = "LumivaneDesktop/0.1.0 (WebKitGTK)";
inline constexpr std::string_view EDITOR_URL_VARIABLE = "LUMIVANE_EDITOR_URL";
inline constexpr std::string_view BASE_URL_VARIABLE = "LUMIVANE_BASE_URL";

std::string_view default_editor_url();
std::string_view default_base_url();

// The variable's value, trimmed and without trailing slashes, when it is an absolute
// http(s) URL with a host; otherwise the fallback (with a warning for a bad value).
std::string env_url(std::string_view variable, std::string_view fallback);

// Computed on first use, once per process, then fixed.
const std::string& EDITOR_URL();
const std::string& BASE_URL();

// The value as a debugging aid would quote it: in double quotes with \" \\ \t \r \n and
// other control characters as \u{..}.
std::string quote_for_log(std::string_view value);

} // namespace lumivane::config
