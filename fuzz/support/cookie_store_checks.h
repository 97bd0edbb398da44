#pragma once

// Properties of a cookie store fed by replies from a handful of URLs, shared by the targets
// that store Set-Cookie fields: one field at a time (set_cookie) and whole sequences of
// replies and lookups (cookie_store).

#include "core/url.h"
#include "http/cookie.h"
#include "http/cookie_store.h"

#include <vector>

namespace lumivane::fuzz {

// One of ten reply URLs (https and http, subdomains, a public suffix's domain, IP literals,
// localhost, upper case): the digits '0' to '9' pick by value, any other byte by its code.
const Url& reply_url(unsigned char selector);

// The cookies a store holds (its all()) are never two of one domain, path and name, nor an
// expired one, nor one on a public suffix, and keep the promises of the "__Secure-" and
// "__Host-" prefixes.
void check_store(const std::vector<http::Cookie>& held);

// A reply added, changed or deleted only cookies that its own URL could have set.
void check_reply_changed_only_its_own(const std::vector<http::Cookie>& before, const std::vector<http::Cookie>& after, const Url& reply);

// A lookup answers only unexpired cookies for that host, path and scheme, longest path first.
void check_lookup(const http::CookieStore& store, const Url& url);

} // namespace lumivane::fuzz
