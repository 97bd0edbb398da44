#pragma once

// Properties of a cookie store fed by replies from a handful of URLs, shared by the targets
// that store Set-Cookie fields: one field at a time (set_cookie) and whole sequences of
// replies and lookups (cookie_store).

#include "core/url.h"
#include "http/cookie.h"
#include "http/cookie_store.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumivane::fuzz {

// One of ten reply URLs (https and http, subdomains, a public suffix's domain, IP literals,
// localhost, upper case): the digits '0' to '9' pick by value, any other byte by its code.
const Url& reply_url(unsigned char selector);

// What a store held at one moment, sorted by where each cookie is filed: taken once per step
// and compared with the step before. It keeps of each cookie only what the checks compare,
// its texts in one buffer of its own, and reuses its buffers when it takes the store again,
// so a step costs no allocation once the buffers are large enough. It moves but is never
// copied (its entries view its own buffer).
class Holding {
public:
    struct Entry {
        std::string_view domain;
        std::string_view path;
        std::string_view name;
        std::string_view value;
        http::DomainKind domain_kind { http::DomainKind::HostOnly };
        bool path_from_attribute { false };
        bool secure_only { false };
        std::optional<http::Seconds> expiry;
        std::uint64_t creation { 0 };
        std::size_t filing_hash { 0 }; // of domain, path and name
    };

    // The order of where the store files two cookies (one cookie per domain, path and
    // name): by the hash first, so that most comparisons end at one integer.
    static std::strong_ordering compare_filing(const Entry& a, const Entry& b);

    Holding() = default;
    Holding(Holding&&) = default;
    Holding& operator=(Holding&&) = default;
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

    // Replaces what it held with what the store holds now. Checked: never two cookies of one
    // domain, path and name, nor an expired one, nor one on a public suffix, and the promises
    // of the "__Secure-" and "__Host-" prefixes kept.
    void take(http::CookieStore& store);

    // Sorted by filing; no two of one filing.
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<char> m_texts; // a vector, not a string: moving it never moves the characters
    std::vector<Entry> m_entries;
};

// Between two holdings, a reply added, changed or deleted only cookies that its own URL could
// have set.
void check_reply_changed_only_its_own(const Holding& before, const Holding& after, const Url& reply);

// A lookup answers every unexpired cookie for that host, path and scheme and no other, longest
// path first.
void check_lookup(http::CookieStore& store, const Url& url);

} // namespace lumivane::fuzz
