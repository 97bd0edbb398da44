/*
 * Builds each request the program sends to the service and looks after its anti-forgery token.
 * Requests pass by value through small decorators that each add one header and hand the request
 * on, so the innermost call's header goes out first. The token comes from the session's cookie
 * jar, and ensure_xsrf_token primes the jar with one page fetch when it holds none. The sign-in
 * requests take a prebuilt header list instead, in which an invalid value is sent empty rather
 * than failing the request.
 */
#include "auth/service_requests.h"

#include "config/origins.h"
#include "core/percent_encoding.h"
#include "core/url.h"
#include "core/utf8.h"

#include <fmt/format.h>

namespace lumivane::auth {

namespace {

http::Request json_accepting(http::Request request)
{
    request.header("Accept", "application/json");
    return request;
}

// Origin and Referer through the ordinary header call: an unusable value fails the request.
http::Request with_origin_and_referer(http::Request request)
{
    request.header("Origin", config::BASE_URL()).header("Referer", service_referer());
    return request;
}

std::string valid_or_empty(std::string value)
{
    return http::is_valid_header_value(value) ? std::move(value) : std::string();
}

} // namespace

std::string service_url(std::string_view path)
{
    return config::BASE_URL() + std::string(path);
}

std::string service_referer()
{
    return fmt::format("{}/{}", config::BASE_URL(), config::LOCALE);
}

std::string decode_xsrf_value(std::string_view value)
{
    // Example: "ab%3D%3D" becomes "ab==", while a lone "%FF" becomes U+FFFD rather than staying
    // invalid UTF-8.
    return utf8::make_valid(percent_decode(value));
}

std::optional<std::string> xsrf_token(HttpSession& session)
{
    // BASE_URL is fixed for the process, so its parsed form is too; the token is read
    // before every request that changes anything.
    static const Result<Url> root = Url::parse(config::BASE_URL());
    // When BASE_URL does not parse, every call answers nothing, since no cookie can be matched.
    if (root.is_error())
        return std::nullopt;
    // The clock is read once, before the lock is taken, so every cookie is matched against the
    // same moment.
    auto now = session.cookie_jar->now();
    return session.cookie_jar->with_lock([&](const http::CookieList& cookies) -> std::optional<std::string> {
        // The first matching cookie named XSRF-TOKEN wins, even when a later one also matches.
        for (const auto& cookie : cookies.matching(root.value(), now)) {
            if (cookie.name() == XSRF_COOKIE)
                return decode_xsrf_value(cookie.value());
        }
        return std::nullopt;
    });
}

void prime_xsrf(HttpSession& session)
{
    // Only the cookies of the reply matter; they are in the jar once send() returns.
    (void)session.client.send(priming_request());
}

std::optional<std::string> ensure_xsrf_token(HttpSession& session)
{
    if (auto token = xsrf_token(session))
        return token;
    // There is one priming attempt only: if the page sets no token, the second look answers
    // nothing and the caller sends no request.
    prime_xsrf(session);
    return xsrf_token(session);
}

http::Request with_xsrf(http::Request request, std::string_view token)
{
    request.header(XSRF_HEADER, token);
    return request;
}

http::Request as_ajax(http::Request request)
{
    request.header("X-Requested-With", "XMLHttpRequest");
    return request;
}

http::Headers sign_in_headers(std::string_view token)
{
    // Built as one list of known length rather than grown field by field.
    std::vector<http::Header> fields;
    fields.reserve(5);
    fields.push_back({ std::string(XSRF_HEADER), valid_or_empty(std::string(token)) });
    fields.push_back({ "X-Requested-With", "XMLHttpRequest" });
    fields.push_back({ "Accept", "application/json" });
    fields.push_back({ "Origin", valid_or_empty(config::BASE_URL()) });
    fields.push_back({ "Referer", valid_or_empty(service_referer()) });
    return http::Headers(std::move(fields));
}

http::Request priming_request()
{
    // Skip: only the reply's cookies matter, so the page's HTML is never read.
    return http::Request::get(service_url(fmt::format("/{}", config::LOCALE))).header("Accept", "text/html").reply_body(http::ReplyBody::Skip);
}

http::Request account_check_request()
{
    // json_accepting runs first, so Accept goes out before X-Requested-With.
    return as_ajax(json_accepting(http::Request::get(service_url(fmt::format("/{}/account", config::LOCALE))))).reply_body(http::ReplyBody::Skip);
}

http::Request sign_in_request(std::string_view path, std::string_view token, std::string json_body)
{
    return http::Request::post(service_url(path)).headers(sign_in_headers(token)).json(std::move(json_body));
}

http::Request sign_out_request(std::string_view token)
{
    // The headers go out as Accept, X-XSRF-TOKEN, X-Requested-With.
    return as_ajax(with_xsrf(json_accepting(http::Request::post(service_url("/logout"))), token)).reply_body(http::ReplyBody::Skip);
}

http::Request handoff_request(std::string_view token)
{
    // Here as_ajax wraps before with_xsrf, giving Accept, X-Requested-With and X-XSRF-TOKEN, then
    // Origin and Referer, either of which fails the request when its value is unusable.
    auto request = with_xsrf(as_ajax(json_accepting(http::Request::post(service_url("/desktop-app/handoff")))), token);
    return with_origin_and_referer(std::move(request)).reply_body(http::ReplyBody::ReadOnSuccess);
}

http::Request upload_request(std::string_view token, http::MultipartForm form)
{
    auto request = as_ajax(with_xsrf(json_accepting(http::Request::post(service_url(fmt::format("/{}/document/upload", config::LOCALE)))), token));
    return std::move(with_origin_and_referer(std::move(request)).multipart(std::move(form)).reply_body(http::ReplyBody::ReadOnSuccess));
}

http::Request recent_documents_request()
{
    // The query asks for at most 50 documents.
    auto request = as_ajax(json_accepting(http::Request::get(service_url(fmt::format("/{}/document/recent?limit=50", config::LOCALE)))));
    return with_origin_and_referer(std::move(request)).reply_body(http::ReplyBody::ReadOnSuccess);
}

http::Request download_request(std::string_view uuid, std::string_view token)
{
    // The uuid goes into the path byte for byte; Accept asks for a PDF rather than JSON.
    auto request = http::Request::get(service_url(fmt::format("/api/document/{}/download", uuid))).header("Accept", "application/pdf");
    // The headers go out as Accept, X-Requested-With, X-XSRF-TOKEN, Origin, Referer.
    return with_origin_and_referer(with_xsrf(as_ajax(std::move(request)), token)).reply_body(http::ReplyBody::ReadOnSuccess);
}

} // namespace lumivane::auth
