#include "support/cookie_store_checks.h"

#include "support/cookie_jar_inputs.h"
#include "support/fuzz_support.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <tuple>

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
bool may_reach(const http::Cookie& cookie, std::string_view host)
{
    switch (cookie.domain_kind) {
    case http::DomainKind::HostOnly:
        return host == cookie.domain;
    case http::DomainKind::Suffix:
        if (host == cookie.domain)
            return true;
        return !is_ip_literal(host) && host.size() > cookie.domain.size() && host.ends_with(cookie.domain)
            && host[host.size() - cookie.domain.size() - 1] == '.';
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

// Where a cookie is filed: its domain, path and name, viewed in the cookie itself.
using Filing = std::tuple<std::string_view, std::string_view, std::string_view>;

Filing filing_of(const http::Cookie& cookie)
{
    return { cookie.domain, cookie.path, cookie.name() };
}

// The cookies by filing, sorted; the first of two with one filing is the one kept. A sorted
// vector rather than a map: a step builds two of these, and a map costs an allocation for
// every cookie it holds.
using Filed = std::vector<std::pair<Filing, const http::Cookie*>>;

Filed by_filing(const std::vector<http::Cookie>& cookies)
{
    Filed filed;
    filed.reserve(cookies.size());
    for (const auto& cookie : cookies)
        filed.emplace_back(filing_of(cookie), &cookie);
    // Pointers into one vector order as their cookies do, so this sort keeps the first of
    // each filing first (and, unlike a stable sort, needs no buffer of its own).
    std::sort(filed.begin(), filed.end());
    filed.erase(std::unique(filed.begin(), filed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }), filed.end());
    return filed;
}

const http::Cookie* find_filed(const Filed& filed, const Filing& filing)
{
    auto found = std::lower_bound(filed.begin(), filed.end(), filing, [](const auto& entry, const Filing& key) { return entry.first < key; });
    return found != filed.end() && found->first == filing ? found->second : nullptr;
}

bool same_cookie(const http::Cookie& a, const http::Cookie& b)
{
    return a.creation == b.creation && a.value() == b.value() && a.expiry == b.expiry && a.secure_only() == b.secure_only()
        && a.path_from_attribute == b.path_from_attribute && a.domain_kind == b.domain_kind;
}

} // namespace

void check_store(const std::vector<http::Cookie>& held)
{
    std::vector<Filing> filed;
    filed.reserve(held.size());
    for (const auto& cookie : held) {
        filed.push_back(filing_of(cookie));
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
    std::sort(filed.begin(), filed.end());
    auto twice = std::adjacent_find(filed.begin(), filed.end());
    FUZZ_CHECK_DETAIL(twice == filed.end(), std::get<2>(*twice));
}

// A reply may add, change or delete only cookies that its own URL could have set.
void check_reply_changed_only_its_own(const std::vector<http::Cookie>& before, const std::vector<http::Cookie>& after, const Url& reply)
{
    auto host = *reply.host();
    bool secure = reply.scheme() == "https";
    auto old_filing = by_filing(before);
    auto new_filing = by_filing(after);
    for (const auto& [filing, cookie] : new_filing) {
        const http::Cookie* old = find_filed(old_filing, filing);
        if (old && same_cookie(*old, *cookie))
            continue;
        FUZZ_CHECK_DETAIL(may_reach(*cookie, host), cookie->domain + " set by " + host);
        FUZZ_CHECK_DETAIL(!cookie->secure_only() || secure, cookie->name());
    }
    for (const auto& [filing, cookie] : old_filing) {
        if (!find_filed(new_filing, filing))
            FUZZ_CHECK_DETAIL(may_reach(*cookie, host), cookie->domain + " deleted by " + host);
    }
}

void check_lookup(const http::CookieStore& store, const Url& url)
{
    auto cookies = store.cookies_for(url);
    auto host = url.host();
    if (!host) {
        FUZZ_CHECK(cookies.empty());
        return;
    }
    std::string path = url.path();
    bool secure = url.scheme() == "https";
    for (size_t i = 0; i < cookies.size(); ++i) {
        const auto& cookie = cookies[i];
        FUZZ_CHECK_DETAIL(may_reach(cookie, *host), cookie.domain + " for " + *host);
        FUZZ_CHECK_DETAIL(path_reaches(path, cookie.path), cookie.path + " for " + path);
        FUZZ_CHECK(!cookie.secure_only() || secure);
        FUZZ_CHECK(!cookie.is_expired(fixed_now()));
        if (i > 0) {
            const auto& before = cookies[i - 1];
            FUZZ_CHECK(before.path.size() > cookie.path.size()
                || (before.path.size() == cookie.path.size() && before.creation < cookie.creation));
        }
    }
}

const Url& reply_url(unsigned char selector)
{
    size_t index = selector >= '0' && selector <= '9' ? selector - '0' : selector;
    return reply_urls()[index % reply_urls().size()];
}


} // namespace lumivane::fuzz
