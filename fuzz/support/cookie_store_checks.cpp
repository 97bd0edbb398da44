#include "support/cookie_store_checks.h"

#include "support/cookie_jar_inputs.h"
#include "support/fuzz_support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <set>

namespace lumivane::fuzz {

namespace {


constexpr std::array<std::string_view, 10> REPLY_URLS = {
    "https://www.example.com/",
    "http://www.example.com/docs/a/b",
    "https://example.com/en/account",
    "https://shop.example.com/cart/",
    "http://other.example.org/",
    "https://foo.co.uk/x",
    "http://127.0.0.1:8080/api/v1",
    "http://[::1]/",
    "http://localhost/a",
    "https://WWW.Example.COM:443/docs",
};

// Suffixes that no Domain attribute may claim (all on the public suffix list).
const std::set<std::string, std::less<>> PUBLIC_SUFFIXES = { "com", "org", "uk", "co.uk" };

const std::vector<Url>& reply_urls()
{
    static const std::vector<Url> urls = [] {
        std::vector<Url> parsed;
        for (auto text : REPLY_URLS)
            parsed.push_back(Url::parse(text).release_value());
        return parsed;
    }();
    return urls;
}

bool is_ip_literal(std::string_view host)
{
    return host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Whether a cookie filed under this domain may go to the host, judged without the store's code.
bool may_reach(http::DomainKind kind, std::string_view domain, std::string_view host)
{
    switch (kind) {
    case http::DomainKind::HostOnly:
        return host == domain;
    case http::DomainKind::Suffix:
        if (host == domain)
            return true;
        return !is_ip_literal(host) && host.size() > domain.size() && host.ends_with(domain)
            && host[host.size() - domain.size() - 1] == '.';
    case http::DomainKind::NotPresent:
    case http::DomainKind::Empty:
        break;
    }
    return false;
}

bool path_reaches(std::string_view request_path, std::string_view cookie_path)
{
    if (request_path == cookie_path)
        return true;
    return request_path.starts_with(cookie_path)
        && (cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/');
}

// The path a cookie without a Path attribute gets (RFC 6265, 5.1.4): the reply's path up to,
// not including, its last "/", or "/" when that leaves nothing or the path does not start
// with "/".
std::string_view default_path(std::string_view reply_path)
{
    if (!reply_path.starts_with('/'))
        return "/";
    size_t last = reply_path.rfind('/');
    return last == 0 ? std::string_view("/") : reply_path.substr(0, last);
}

bool starts_with_lower(std::string_view text, std::string_view lower_prefix)
{
    if (text.size() < lower_prefix.size())
        return false;
    for (size_t i = 0; i < lower_prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower_prefix[i])
            return false;
    }
    return true;
}

bool same_cookie(const Holding::Entry& a, const Holding::Entry& b)
{
    return a.creation == b.creation && a.value == b.value && a.expiry == b.expiry && a.secure_only == b.secure_only
        && a.path_from_attribute == b.path_from_attribute && a.domain_kind == b.domain_kind;
}

std::size_t filing_hash(const http::Cookie& cookie)
{
    std::hash<std::string_view> hash;
    std::size_t combined = hash(cookie.domain);
    for (std::string_view part : { std::string_view(cookie.path), std::string_view(cookie.name()) })
        combined ^= hash(part) + 0x9e3779b97f4a7c15 + (combined << 6) + (combined >> 2);
    return combined;
}

// What every cookie the store holds must be.
void check_kept(const http::Cookie& cookie)
{
    FUZZ_CHECK(!cookie.is_expired(fixed_now()));
    FUZZ_CHECK(cookie.path.starts_with('/'));
    if (cookie.domain_kind == http::DomainKind::Suffix)
        FUZZ_CHECK_DETAIL(!PUBLIC_SUFFIXES.contains(cookie.domain), cookie.domain);
    // The name prefixes are promises the store must keep (case-insensitive).
    if (starts_with_lower(cookie.name(), "__secure-") || starts_with_lower(cookie.name(), "__host-"))
        FUZZ_CHECK(cookie.secure_only());
    if (starts_with_lower(cookie.name(), "__host-"))
        FUZZ_CHECK(cookie.domain_kind == http::DomainKind::HostOnly && cookie.path == "/" && cookie.path_from_attribute);
}

} // namespace

std::strong_ordering Holding::compare_filing(const Entry& a, const Entry& b)
{
    if (auto order = a.filing_hash <=> b.filing_hash; order != 0)
        return order;
    if (auto order = a.domain <=> b.domain; order != 0)
        return order;
    if (auto order = a.path <=> b.path; order != 0)
        return order;
    return a.name <=> b.name;
}

void Holding::take(http::CookieStore& store)
{
    m_entries.clear();
    store.with_lock([&](const http::CookieList& list) {
        const auto& cookies = list.all();
        size_t texts_size = 0;
        for (const auto& cookie : cookies) {
            check_kept(cookie);
            texts_size += cookie.domain.size() + cookie.path.size() + cookie.name().size() + cookie.value().size();
        }
        m_texts.resize(texts_size);
        char* next = m_texts.data();
        auto keep = [&](std::string_view text) {
            std::string_view kept(next, text.size());
            next = std::copy(text.begin(), text.end(), next);
            return kept;
        };
        m_entries.reserve(cookies.size());
        for (const auto& cookie : cookies) {
            m_entries.push_back({ keep(cookie.domain), keep(cookie.path), keep(cookie.name()), keep(cookie.value()),
                cookie.domain_kind, cookie.path_from_attribute, cookie.secure_only(), cookie.expiry, cookie.creation,
                filing_hash(cookie) });
        }
    });
    std::sort(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) { return compare_filing(a, b) < 0; });
    auto twice = std::adjacent_find(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) { return compare_filing(a, b) == 0; });
    FUZZ_CHECK_DETAIL(twice == m_entries.end(), twice->name);
}

// A reply may add, change or delete only cookies that its own URL could have set. Both
// holdings are sorted by filing, so one walk through them pairs each filing's old and new
// cookie.
void check_reply_changed_only_its_own(const Holding& before, const Holding& after, const Url& reply)
{
    const std::string& host = *reply.host();
    bool secure = reply.scheme() == "https";
    auto check_set = [&](const Holding::Entry& cookie) {
        FUZZ_CHECK_DETAIL(may_reach(cookie.domain_kind, cookie.domain, host), std::string(cookie.domain) + " set by " + host);
        FUZZ_CHECK_DETAIL(!cookie.secure_only || secure, cookie.name);
        // The lookups judge by the path the store filed the cookie under: one without a
        // Path attribute must be under its reply's default path, worked out here from the
        // reply's address alone (its domain is checked against the host just above).
        if (!cookie.path_from_attribute)
            FUZZ_CHECK_DETAIL(cookie.path == default_path(reply.path()), std::string(cookie.path) + " set by " + reply.path());
    };
    auto check_deleted = [&](const Holding::Entry& cookie) {
        FUZZ_CHECK_DETAIL(may_reach(cookie.domain_kind, cookie.domain, host), std::string(cookie.domain) + " deleted by " + host);
    };
    auto old_entry = before.entries().begin();
    auto old_end = before.entries().end();
    auto new_entry = after.entries().begin();
    auto new_end = after.entries().end();
    while (old_entry != old_end || new_entry != new_end) {
        if (new_entry == new_end) {
            check_deleted(*old_entry++);
            continue;
        }
        if (old_entry == old_end) {
            check_set(*new_entry++);
            continue;
        }
        auto order = Holding::compare_filing(*old_entry, *new_entry);
        if (order < 0) {
            check_deleted(*old_entry++);
        } else if (order > 0) {
            check_set(*new_entry++);
        } else {
            if (!same_cookie(*old_entry, *new_entry))
                check_set(*new_entry);
            ++old_entry;
            ++new_entry;
        }
    }
}

void check_lookup(http::CookieStore& store, const Url& url)
{
    auto cookies = store.cookies_for(url);
    const auto& host = url.host();
    if (!host) {
        FUZZ_CHECK(cookies.empty());
        return;
    }
    const std::string& path = url.path();
    bool secure = url.scheme() == "https";
    auto may_go = [&](const http::Cookie& cookie) {
        return may_reach(cookie.domain_kind, cookie.domain, *host) && path_reaches(path, cookie.path)
            && (!cookie.secure_only() || secure) && !cookie.is_expired(fixed_now());
    };
    for (size_t i = 0; i < cookies.size(); ++i) {
        const auto& cookie = cookies[i];
        FUZZ_CHECK_DETAIL(may_reach(cookie.domain_kind, cookie.domain, *host), cookie.domain + " for " + *host);
        FUZZ_CHECK_DETAIL(path_reaches(path, cookie.path), cookie.path + " for " + path);
        FUZZ_CHECK(!cookie.secure_only() || secure);
        FUZZ_CHECK(!cookie.is_expired(fixed_now()));
        if (i > 0) {
            const auto& before = cookies[i - 1];
            FUZZ_CHECK(before.path.size() > cookie.path.size()
                || (before.path.size() == cookie.path.size() && before.creation < cookie.creation));
        }
    }
    // And every cookie that may go is there. The answer holds no cookie twice (the order
    // above is strict), so counting the held cookies that may go is enough.
    size_t admissible = store.with_lock([&](const http::CookieList& list) {
        return static_cast<size_t>(std::count_if(list.all().begin(), list.all().end(), may_go));
    });
    FUZZ_CHECK_DETAIL(cookies.size() == admissible,
        std::to_string(cookies.size()) + " sent of " + std::to_string(admissible) + " for " + *host + path);
}

const Url& reply_url(unsigned char selector)
{
    size_t index = selector >= '0' && selector <= '9' ? selector - '0' : selector;
    return reply_urls()[index % reply_urls().size()];
}


} // namespace lumivane::fuzz
