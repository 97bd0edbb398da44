/*
 * Keeps cookies by the storage and retrieval rules. CookieList::store turns a parsed SetCookie
 * into a Cookie, deciding its expiry, domain and path, refuses it on secure, prefix or
 * public-suffix grounds, and replaces any cookie with the same domain, path and name. matching
 * filters by domain kind, path and scheme and orders the result. CookieStore wraps one CookieList
 * behind a mutex and counts clearings so that replies to requests sent before a clear store
 * nothing.
 */
#include "http/cookie_store.h"

#include "core/ascii.h"

#include <libpsl.h>

#include <algorithm>
#include <memory>

namespace lumivane::http {

namespace {

struct PslDeleter {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The public suffix list: the newer of libpsl's built-in copy and the system's file. Read
// once and never changed, so every thread may consult it.
const psl_ctx_t* public_suffixes()
{
    // Built once on first use; when psl_latest yields nothing the built-in list is used, and with
    // neither every domain counts as not public.
    static const std::unique_ptr<psl_ctx_t, PslDeleter> latest(psl_latest(nullptr));
    return latest ? latest.get() : psl_builtin();
}

bool is_public_suffix(const std::string& domain)
{
    const psl_ctx_t* list = public_suffixes();
    return list && psl_is_public_suffix(list, domain.c_str()) == 1;
}

using ascii::starts_with_ignoring_case;

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ip_address(std::string_view host)
{
    if (host.starts_with('['))
        return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool is_secure_scheme(const Url& url)
{
    return url.scheme() == "https";
}

bool applies_to(const Cookie& cookie, std::string_view host, std::string_view path, bool secure)
{
    switch (cookie.domain_kind) {
    case DomainKind::HostOnly:
        if (host != cookie.domain)
            return false;
        break;
    case DomainKind::Suffix:
        if (!domain_matches(host, cookie.domain))
            return false;
        break;
    case DomainKind::NotPresent:
    case DomainKind::Empty:
        return false;
    }
    return path_matches(path, cookie.path) && (!cookie.secure_only() || secure);
}

// https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-the-expires-attribute
// No cookie lives longer than 400 days from when it is received, whatever its Max-Age or
// Expires said.
constexpr std::int64_t MAX_COOKIE_AGE = 400LL * 24 * 3600;

Seconds expiry_after(Seconds now, std::int64_t max_age)
{
    // Max-Age 0 or below gives the earliest time, so the cookie is expired on storage; an age
    // reaching past latest_time() is clamped there rather than overflowing. Example: now 1000,
    // max_age 60 gives 1060.
    if (max_age <= 0)
        return Seconds::min();
    auto latest = latest_time();
    if (now >= latest || max_age >= (latest - now).count())
        return latest;
    return now + std::chrono::seconds(max_age);
}

} // namespace

std::string default_path(std::string_view uri_path)
{
    // Examples: "/a/b/c" gives "/a/b", "/a" gives "/", and an empty or relative path such as "a/b"
    // gives "/".
    if (uri_path.empty() || uri_path.front() != '/')
        return "/";
    size_t last_slash = uri_path.rfind('/');
    if (last_slash == 0)
        return "/";
    return std::string(uri_path.substr(0, last_slash));
}

bool path_matches(std::string_view request_path, std::string_view cookie_path)
{
    if (request_path == cookie_path)
        return true;
    if (!request_path.starts_with(cookie_path))
        return false;
    // The index is in range because request_path starts with cookie_path and differs from it, so
    // it is longer. "/doc" matches "/doc/x" but not "/docs"; "/doc/" matches "/doc/x".
    return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

bool domain_matches(std::string_view host, std::string_view domain)
{
    if (host == domain)
        return true;
    if (is_ip_address(host) || host.size() <= domain.size())
        return false;
    // The byte before the suffix must be a dot: "a.example.com" matches "example.com",
    // "badexample.com" does not.
    return host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool CookieList::store(const Url& request_url, SetCookie received, Seconds now)
{
    const auto& host = request_url.host();
    if (!host)
        return false;

    Cookie cookie;
    // 4. and 20.-22. The name prefixes that promise a secure (and host-bound) cookie.
    bool secure_prefix = starts_with_ignoring_case(received.name, "__Secure-");
    bool host_prefix = starts_with_ignoring_case(received.name, "__Host-");
    // A prefixed name with an empty value is refused, as is a nameless cookie whose value begins
    // with a prefix, such as "=__Host-x".
    if ((secure_prefix || host_prefix) && received.value.empty())
        return false;
    if (received.name.empty() && (starts_with_ignoring_case(received.value, "__Secure-") || starts_with_ignoring_case(received.value, "__Host-")))
        return false;

    // 6. Max-Age wins over Expires; without either the cookie ends with the session. Either
    // is capped at the longest age a cookie may have.
    if (received.max_age)
        cookie.expiry = expiry_after(now, std::min(*received.max_age, MAX_COOKIE_AGE));
    else if (received.expires)
        cookie.expiry = std::min(*received.expires, expiry_after(now, MAX_COOKIE_AGE));

    // 7.-10. Domain: host-only without the attribute; a public suffix only for its own host.
    std::string domain_attribute = ascii::to_lower(received.domain.value_or(""));
    if (!is_ascii(domain_attribute))
        return false;
    // A public-suffix Domain is kept only when it equals the request host, and then the cookie
    // becomes host-only: Domain=com from host "com" is host-only, from "example.com" refused.
    if (!domain_attribute.empty() && is_public_suffix(domain_attribute)) {
        if (domain_attribute != *host)
            return false;
        domain_attribute.clear();
    }
    if (!domain_attribute.empty()) {
        if (!domain_matches(*host, domain_attribute))
            return false;
        cookie.domain_kind = DomainKind::Suffix;
        cookie.domain = domain_attribute;
    } else {
        cookie.domain_kind = DomainKind::HostOnly;
        cookie.domain = *host;
    }

    // 11. Path: the attribute when it is an absolute path, else the request's default path.
    if (received.path && received.path->starts_with('/')) {
        cookie.path = *received.path;
        cookie.path_from_attribute = true;
    } else {
        cookie.path = default_path(request_url.path());
    }

    // 12.-13. A secure cookie only from a secure origin.
    bool secure_request = is_secure_scheme(request_url);
    if (received.secure && !secure_request)
        return false;

    // 16. An insecure origin may not shadow a secure cookie of the same name.
    if (!received.secure && !secure_request) {
        for (const auto& existing : m_cookies) {
            // The domains must overlap in either direction and the new path must lie within the
            // stored one for the insecure cookie to be refused.
            bool related = domain_matches(existing.domain, cookie.domain) || domain_matches(cookie.domain, existing.domain);
            if (existing.secure_only() && existing.name() == received.name && related && path_matches(cookie.path, existing.path))
                return false;
        }
    }

    if ((secure_prefix || host_prefix) && !received.secure)
        return false;
    // __Host- also needs a host-only cookie whose Path attribute was given as exactly "/".
    if (host_prefix && (cookie.domain_kind != DomainKind::HostOnly || !cookie.path_from_attribute || cookie.path != "/"))
        return false;

    cookie.received = std::move(received);
    // 23. A replaced cookie hands its creation time on.
    auto same = find_same(cookie);
    // With Max-Age=0 the new cookie replaces the stored one here and is then swept out by
    // remove_expired, so resending a cookie already expired deletes it.
    if (same != m_cookies.end()) {
        cookie.creation = same->creation;
        *same = std::move(cookie);
    } else {
        cookie.creation = m_next_creation++;
        m_cookies.push_back(std::move(cookie));
    }
    // 25.
    remove_expired(now);
    return true;
}

std::vector<Cookie> CookieList::matching(const Url& request_url, Seconds now) const
{
    const auto& host = request_url.host();
    if (!host)
        return {};
    const std::string& path = request_url.path();
    bool secure = is_secure_scheme(request_url);
    // Ordered by pointer and then copied once, so no cookie is moved on the way.
    std::vector<const Cookie*> found;
    for (const auto& cookie : m_cookies) {
        // Expired cookies are skipped here but stay in the list until a later store or
        // remove_expired call.
        if (!cookie.is_expired(now) && applies_to(cookie, *host, path, secure))
            found.push_back(&cookie);
    }
    // The sort takes a scratch buffer even for a single cookie, the common case.
    if (found.size() > 1) {
        // Example: paths "/a/b" (creation 5) and "/a" (creation 2) give "/a/b" first; two "/"
        // cookies come in creation order.
        std::stable_sort(found.begin(), found.end(), [](const Cookie* a, const Cookie* b) {
            if (a->path.size() != b->path.size())
                return a->path.size() > b->path.size();
            return a->creation < b->creation;
        });
    }
    std::vector<Cookie> result;
    result.reserve(found.size());
    for (const Cookie* cookie : found)
        result.push_back(*cookie);
    return result;
}

void CookieList::insert(Cookie cookie)
{
    // Unlike store, the replacement takes a fresh creation number, so in replace_all a later
    // duplicate both wins and sorts as newest.
    if (auto same = find_same(cookie); same != m_cookies.end())
        m_cookies.erase(same);
    cookie.creation = m_next_creation++;
    m_cookies.push_back(std::move(cookie));
}

void CookieList::remove_expired(Seconds now)
{
    std::erase_if(m_cookies, [&](const Cookie& cookie) { return cookie.is_expired(now); });
}

std::vector<Cookie>::iterator CookieList::find_same(const Cookie& cookie)
{
    return std::find_if(m_cookies.begin(), m_cookies.end(), [&](const Cookie& existing) {
        return existing.domain == cookie.domain && existing.path == cookie.path && existing.name() == cookie.name();
    });
}

CookieStore::CookieStore(Clock clock)
    : m_clock(std::move(clock))
{
}

Seconds CookieStore::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

CookieStore::Clearings CookieStore::clearings() const
{
    std::lock_guard guard(m_mutex);
    return m_clearings;
}

void CookieStore::store_response_cookies(const Url& response_url, const std::vector<std::string_view>& set_cookie_fields,
    std::optional<Clearings> sent_at)
{
    if (set_cookie_fields.empty())
        return;
    // The time is read once, before locking, and shared by every field of the reply.
    Seconds moment = now();
    std::lock_guard guard(m_mutex);
    // Checked under the same lock that clear takes, so a clear either comes first and drops the
    // whole reply or comes after all of its stores.
    if (sent_at && *sent_at != m_clearings)
        return;
    for (auto field : set_cookie_fields) {
        auto parsed = parse_set_cookie(field);
        // A malformed field is skipped silently, as is a cookie that store refuses; the other
        // fields still count.
        if (!parsed.is_error())
            m_list.store(response_url, parsed.release_value(), moment);
    }
}

std::vector<Cookie> CookieStore::cookies_for(const Url& request_url) const
{
    Seconds moment = now();
    std::lock_guard guard(m_mutex);
    return m_list.matching(request_url, moment);
}

std::optional<std::string> CookieStore::cookie_header(const Url& request_url) const
{
    auto cookies = cookies_for(request_url);
    if (cookies.empty())
        return std::nullopt;
    // Cookies join with "; " in matching order: a=1 followed by a nameless "x" gives "a=1; x".
    std::string header;
    for (const auto& cookie : cookies) {
        if (!header.empty())
            header += "; ";
        // A nameless cookie is sent as its value alone.
        if (!cookie.name().empty())
            header += cookie.name() + "=";
        header += cookie.value();
    }
    return header;
}

std::vector<Cookie> CookieStore::all() const
{
    std::lock_guard guard(m_mutex);
    return m_list.all();
}

size_t CookieStore::size() const
{
    std::lock_guard guard(m_mutex);
    return m_list.size();
}

void CookieStore::clear()
{
    std::lock_guard guard(m_mutex);
    m_list.clear();
    ++m_clearings;
}

void CookieStore::replace_all(std::vector<Cookie> cookies)
{
    // The new list is built before locking, so the lock covers only the swap; the clearing count
    // is left as it is, so replies still in flight store into the new content.
    CookieList fresh;
    for (auto& cookie : cookies)
        fresh.insert(std::move(cookie));
    std::lock_guard guard(m_mutex);
    m_list = std::move(fresh);
}

} // namespace lumivane::http
