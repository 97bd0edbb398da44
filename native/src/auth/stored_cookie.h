#pragma once

// The text of "cookies.json": a pretty-printed JSON array of StoredCookie records and a
// line feed. Each record has exactly the keys "raw_cookie", "path", "domain", "expires":
//
//   {
//     "raw_cookie": "sid=abc; HttpOnly; Path=/; Expires=Tue, 01 Jan 2030 00:00:00 GMT",
//     "path": ["/", true],
//     "domain": {"HostOnly": "www.example.com"},      or {"Suffix": ...}, "NotPresent", "Empty"
//     "expires": {"AtUtc": "2030-01-01T00:00:00Z"}    or "SessionEnd" (read only)
//   }

#include "core/result.h"
#include "http/cookie.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumivane::auth {

struct StoredCookie {
    std::string raw_cookie;
    std::string path;
    bool path_from_attribute { false };
    http::DomainKind domain_kind { http::DomainKind::HostOnly };
    std::string domain;
    std::optional<http::Seconds> expires; // none: "SessionEnd"
};

StoredCookie to_stored_cookie(const http::Cookie& cookie);
Result<http::Cookie> from_stored_cookie(const StoredCookie& stored);

// The cookies that last beyond `now` (an expiry moment later than it), as the file's text.
// A cookie that is not valid UTF-8 is left out: the text cannot carry its bytes.
std::string cookie_jar_text(const std::vector<http::Cookie>& cookies, http::Seconds now);

// The records of the file's text, in order, without those expired at `now`. A record with
// a key missing or repeated fails the whole text, with an error naming the key.
Result<std::vector<http::Cookie>> read_cookie_jar_text(std::string_view text, http::Seconds now);

} // namespace lumivane::auth
