#pragma once

// What every request to the service shares: the anti-forgery token read from the jar
// (the cookie "XSRF-TOKEN", percent-decoded, sent back as "X-XSRF-TOKEN"), priming a
// session that has none, the two request decorators, the sign-in header set, and the
// request of each service endpoint with the headers the program sets, in their order.

#include "http/headers.h"
#include "http/multipart.h"
#include "http/request.h"
#include "state/http_session.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumivane::auth {

inline constexpr std::string_view XSRF_COOKIE = "XSRF-TOKEN";
inline constexpr std::string_view XSRF_HEADER = "X-XSRF-TOKEN";
inline constexpr std::string_view SIGN_IN_PATH = "/login";
inline constexpr std::string_view SEND_CODE_PATH = "/login/send-code";
inline constexpr std::string_view VERIFY_CODE_PATH = "/login/verify-code";

// BASE_URL followed by the path, which begins with "/".
std::string service_url(std::string_view path);
// BASE_URL, "/" and LOCALE: the service's "/en" page, the Referer of the requests.
std::string service_referer();

// "%" and two hexadecimal digits become that byte, everything else stays (also "+"); the
// bytes are then read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode_xsrf_value(std::string_view value);

// The decoded value of the first "XSRF-TOKEN" cookie that the jar would send to the
// service's root; nothing when none applies. Holds the jar's lock only while it looks.
std::optional<std::string> xsrf_token(HttpSession& session);

// GET of the service's "/en" page, only for the cookies it sets; the outcome is dropped.
void prime_xsrf(HttpSession& session);

// The token; when there is none, one priming request and one more look.
std::optional<std::string> ensure_xsrf_token(HttpSession& session);

// Append "X-XSRF-TOKEN" or "X-Requested-With: XMLHttpRequest". A token that is not a valid
// header value turns the request into an error: it is then never sent.
http::Request with_xsrf(http::Request request, std::string_view token);
http::Request as_ajax(http::Request request);

// The header set of the three sign-in requests, in order: X-XSRF-TOKEN, X-Requested-With,
// Accept, Origin, Referer. A value that is not a valid header value is sent empty.
http::Headers sign_in_headers(std::string_view token);

// The service's endpoints. Each request carries the headers the program sets for it, in
// order; the client adds the user agent, the cookies and the body's Content-Type. The
// priming, the account check and the logout read no body at all; the hand-off, the upload,
// the recent documents and the download read one only from a 2xx reply; the sign-in
// callers say which statuses they read.
http::Request priming_request();
http::Request account_check_request();
http::Request sign_in_request(std::string_view path, std::string_view token, std::string json_body);
http::Request sign_out_request(std::string_view token);
http::Request handoff_request(std::string_view token);
http::Request upload_request(std::string_view token, http::MultipartForm form);
http::Request recent_documents_request();
http::Request download_request(std::string_view uuid, std::string_view token);

} // namespace lumivane::auth
