#pragma once

// The one HTTP client of the application, on libcurl. Usable from any thread at once:
// idle connections are kept for the next request, DNS answers and TLS sessions are shared
// between requests under locks.
//
// Every request goes out as HTTP/1.1 with the user agent, a default Accept of "*/*" when
// it sets none, and the cookies that the store holds for its URL; the cookies of every
// reply land in the store, unless the store was cleared after the request was sent.
// Redirects are followed here rather than by libcurl, so that each hop passes through the
// store: at most MAX_REDIRECTS in a row, one more fails the request. Nothing times out: a
// request waits as long as its connection stays open. Proxies come from the standard
// environment variables, certificates from the system's CA store.

#include "core/result.h"
#include "core/url.h"
#include "http/cookie_store.h"
#include "http/request.h"
#include "http/response.h"

#include <memory>
#include <string>

namespace lumivane::http {

inline constexpr int MAX_REDIRECTS = 5;

// Whether a redirect hop from `from` to `to` stays on one origin (scheme, host and port): the
// anti-forgery token goes on only then.
bool hop_keeps_origin(const Url& from, const Url& to);

class HttpClient {
public:
    static Result<HttpClient> create(std::shared_ptr<CookieStore> cookie_store, std::string user_agent);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // Where a send failed: in the exchange with the server, or in reading a file of the body.
    enum class FailedAt { Exchange, BodyFile };

    // Sends the request and follows redirects; the answer is the final reply, whatever its
    // status. Errors carry libcurl's description (also for a request that failed while it
    // was built, which is not sent at all), or, when a file of the body failed to read as it
    // was sent, that read's error: the request then stops before it is complete. A caller
    // that tells the two apart passes `failed_at`, which is set on every failure.
    Result<Response> send(const Request& request, FailedAt* failed_at = nullptr) const;

    const std::shared_ptr<CookieStore>& cookie_store() const;

private:
    struct Shared;
    explicit HttpClient(std::unique_ptr<Shared> shared);

    std::unique_ptr<Shared> m_shared;
};

} // namespace lumivane::http
