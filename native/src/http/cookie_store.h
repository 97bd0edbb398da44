#pragma once

// The cookie store shared by the HTTP client and the session (RFC 6265bis). One mutex
// guards it: every public call takes it for one short step, and with_lock() hands the
// contents to a caller that must keep them still for longer (writing the jar file).

#include "core/url.h"
#include "http/cookie.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::http {

// https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-cookie-default-path
std::string default_path(std::string_view uri_path);
// https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-paths-and-path-match
bool path_matches(std::string_view request_path, std::string_view cookie_path);
// https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-domain-matching
bool domain_matches(std::string_view host, std::string_view domain);

// The store's contents, without locking; reached through CookieStore::with_lock.
class CookieList {
public:
    // https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-storage-model
    // Answers whether the cookie was stored (a refused cookie leaves the list unchanged).
    bool store(const Url& request_url, SetCookie received, Seconds now);

    // https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-retrieval-algorithm
    // Unexpired cookies for a request to the URL: longer paths first, then older first.
    std::vector<Cookie> matching(const Url& request_url, Seconds now) const;

    // Files a cookie as it is (a restored record), replacing one of the same domain, path
    // and name; the newcomer takes the next place in creation order.
    void insert(Cookie cookie);

    void remove_expired(Seconds now);
    void clear() { m_cookies.clear(); }
    const std::vector<Cookie>& all() const { return m_cookies; }
    size_t size() const { return m_cookies.size(); }

private:
    std::vector<Cookie>::iterator find_same(const Cookie& cookie);

    std::vector<Cookie> m_cookies;
    std::uint64_t m_next_creation { 1 };
};

class CookieStore {
public:
    using Clock = std::function<Seconds()>;

    // The clock decides expiry; tests pass a fixed one.
    explicit CookieStore(Clock clock = {});
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    Seconds now() const;

    // How many times the store has been cleared. A reply to a request sent before a clear
    // belongs to what the clear ended.
    using Clearings = std::uint64_t;
    Clearings clearings() const;

    // Every Set-Cookie field of a reply received from the URL. With `sent_at` (clearings()
    // when the request was sent), nothing is stored once the store has been cleared since.
    void store_response_cookies(const Url& response_url, const std::vector<std::string_view>& set_cookie_fields,
        std::optional<Clearings> sent_at = std::nullopt);

    std::vector<Cookie> cookies_for(const Url& request_url) const;
    // "a=1; b=2" for a request to the URL, or nothing when no cookie applies.
    std::optional<std::string> cookie_header(const Url& request_url) const;

    std::vector<Cookie> all() const;
    size_t size() const;
    // Empties the store and ends every request sent before: their replies store nothing.
    void clear();
    // Replaces the whole content; of two cookies with the same domain, path and name the
    // later one wins.
    void replace_all(std::vector<Cookie> cookies);

    template<typename F>
    decltype(auto) with_lock(F&& step)
    {
        std::lock_guard guard(m_mutex);
        return std::forward<F>(step)(m_list);
    }

private:
    Clock m_clock;
    mutable std::mutex m_mutex;
    CookieList m_list;
    Clearings m_clearings { 0 };
};

} // namespace lumivane::http
