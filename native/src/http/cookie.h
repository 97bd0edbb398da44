#pragma once

// One cookie: what the Set-Cookie field said (kept so that the cookie can be written back
// as it was received) and where the store files it.

#include "core/result.h"
#include "http/dates.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::http {

enum class SameSite { Strict, Lax, None };

// The attributes of a Set-Cookie field as received; the last of each kind counts.
struct SetCookie {
    std::string name;
    std::string value;
    std::optional<Seconds> expires; // the Expires attribute, when it parsed as a date
    std::optional<std::int64_t> max_age; // the Max-Age attribute in seconds (negative: 0)
    std::optional<std::string> domain; // the last Domain attribute, without a leading "." (may be empty)
    std::optional<std::string> path; // the last Path attribute as written (may be empty)
    bool secure { false };
    bool http_only { false };
    bool partitioned { false };
    std::optional<SameSite> same_site; // only "Strict", "Lax" or "None" count as given
};

// https://httpwg.org/http-extensions/draft-ietf-httpbis-rfc6265bis.html#name-the-set-cookie-header-field
// A field that a user agent must ignore (control characters, no name and no value, too
// long) is an error.
Result<SetCookie> parse_set_cookie(std::string_view field);

// The cookie in Set-Cookie syntax: name=value, then HttpOnly, SameSite, Partitioned,
// Secure, Path, Domain, Max-Age and Expires, each only where it was received. Secure is
// written for a Partitioned cookie and for SameSite=None without a Secure attribute too.
std::string raw_cookie(const SetCookie& cookie);

// How a cookie's domain is known.
enum class DomainKind {
    HostOnly, // no Domain attribute: only this exact host
    Suffix, // a Domain attribute: this domain and its subdomains
    NotPresent, // no domain known (only read back from a file): matches nothing
    Empty, // an empty Domain (only read back from a file): matches nothing
};

struct Cookie {
    SetCookie received;
    DomainKind domain_kind { DomainKind::HostOnly };
    std::string domain; // canonical lower-case host or domain; empty for NotPresent/Empty
    std::string path;
    bool path_from_attribute { false }; // false: the default path of the request URL
    std::optional<Seconds> expiry; // none: ends with the session
    std::uint64_t creation { 0 }; // order of creation within the store

    const std::string& name() const { return received.name; }
    const std::string& value() const { return received.value; }
    bool secure_only() const { return received.secure; }
    bool is_expired(Seconds now) const { return expiry && *expiry <= now; }
};

} // namespace lumivane::http
