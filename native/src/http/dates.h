#pragma once

// The date forms of cookies: the lenient cookie-date of Set-Cookie, the HTTP date that
// Expires is written back in, and RFC 3339 for stored expiry moments. All in UTC, to the
// second.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::http {

using Seconds = std::chrono::sys_seconds;

// The latest moment a cookie can expire at: 9999-12-31T23:59:59Z.
Seconds latest_time();

// https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-dates
std::optional<Seconds> parse_cookie_date(std::string_view text);

// "Sun, 06 Nov 1994 08:49:37 GMT" (RFC 9110, IMF-fixdate).
std::string format_http_date(Seconds moment);

// "1994-11-06T08:49:37Z": no fraction, always UTC.
std::string format_rfc3339_utc(Seconds moment);

// Any RFC 3339 date-time: "Z", "z" or a numeric offset, with or without a fraction (which
// is dropped).
std::optional<Seconds> parse_rfc3339(std::string_view text);

} // namespace lumivane::http
