#pragma once

// The hand-off of a service page to the system browser, signed in: the reply that carries
// the one-time token and the URL that carries it on.

#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumivane::auth {

// application/x-www-form-urlencoded: blanks as "+", letters, digits and "*-._" as they are,
// every other byte as a percent escape.
std::string form_encode(std::string_view text);

// "accessToken" of a 2xx hand-off reply: the token, nothing when it is absent or null, or the
// decoding failure "error decoding response body".
Result<std::optional<std::string>> read_handoff_body(std::string_view body);

// The URL with the pair accessToken=<token> added to its query (after "&" when it already has
// pairs), before any fragment.
std::string with_access_token(std::string_view url, std::string_view token);

} // namespace lumivane::auth
