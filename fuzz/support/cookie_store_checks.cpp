#include "support/cookie_store_checks.h"

#include "support/cookie_jar_inputs.h"
#include "support/fuzz_support.h"

#include <array>
#include <cctype>
#include <map>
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

std::map<Filing, const http::Cookie*> by_filing(const std::vector<http::Cookie>& cookies)
{
    std::map<Filing, const http::Cookie*> filed;
    for (const auto& cookie : cookies)
        filed.emplace(filing_of(cookie), &cookie);
    return filed;
}

bool same_cookie(const http::Cookie& a, const http::Cookie& b)
{
    return a.creation == b.creation && a.value() == b.value() && a.expiry == b.expiry && a.secure_only() == b.secure_only()
        && a.path_from_attribute == b.path_from_attribute && a.domain_kind == b.domain_kind;
}

} // namespace

void check_store(const std::vector<http::Cookie>& held)
{
    std::set<Filing> filed;
    for (const auto& cookie : held) {
        FUZZ_CHECK_DETAIL(filed.insert(filing_of(cookie)).second, cookie.name());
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
}

// A reply may add, change or delete only cookies that its own URL could have set.
void check_reply_changed_only_its_own(const std::vector<http::Cookie>& before, const std::vector<http::Cookie>& after, const Url& reply)
{
    auto host = *reply.host();
    bool secure = reply.scheme() == "https";
    auto old_filing = by_filing(before);
    auto new_filing = by_filing(after);
    for (const auto& [filing, cookie] : new_filing) {
        auto old = old_filing.find(filing);
        if (old != old_filing.end() && same_cookie(*old->second, *cookie))
            continue;
        FUZZ_CHECK_DETAIL(may_reach(*cookie, host), cookie->domain + " set by " + host);
        FUZZ_CHECK_DETAIL(!cookie->secure_only() || secure, cookie->name());
    }
    for (const auto& [filing, cookie] : old_filing) {
        if (!new_filing.contains(filing))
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
    for (size_t i = 0; i < cookies.size(); ++i) {
        const auto& cookie = cookies[i];
        FUZZ_CHECK_DETAIL(may_reach(cookie, *host), cookie.domain + " for " + *host);
        FUZZ_CHECK_DETAIL(path_reaches(path, cookie.path), cookie.path + " for " + path);
        FUZZ_CHECK(!cookie.secure_only() || url.scheme() == "https");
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
