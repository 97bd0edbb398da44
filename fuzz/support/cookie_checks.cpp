/*
 * Checks one cookie against its written-out and read-back form, attribute by attribute, through
 * FUZZ_CHECK. check_same_after_reload compares the store's own filing fields first and then hands
 * the received Set-Cookie attributes to check_reads_back_as, so a reload is held to the same rules
 * as one round trip.
 */
#include "support/cookie_checks.h"

#include "support/fuzz_support.h"

namespace lumivane::fuzz {

void check_reads_back_as(const http::SetCookie& written, const http::SetCookie& read)
{
    // The expected Secure flag is widened because raw_cookie writes Secure for Partitioned and
    // SameSite=None cookies, so a read-back copy may be Secure where the written one was not.
    bool secure = written.secure || written.partitioned || written.same_site == http::SameSite::None;
    FUZZ_CHECK(read.name == written.name);
    FUZZ_CHECK(read.value == written.value);
    FUZZ_CHECK(read.expires == written.expires);
    FUZZ_CHECK(read.max_age == written.max_age);
    FUZZ_CHECK(read.path == written.path);
    FUZZ_CHECK(read.secure == secure);
    FUZZ_CHECK(read.http_only == written.http_only);
    FUZZ_CHECK(read.partitioned == written.partitioned);
    FUZZ_CHECK(read.same_site == written.same_site);
    // An empty Domain is kept: as the last one it makes the cookie host-only.
    FUZZ_CHECK(read.domain.has_value() == written.domain.has_value());
}

void check_same_after_reload(const http::Cookie& written, const http::Cookie& read)
{
    FUZZ_CHECK(read.domain_kind == written.domain_kind);
    FUZZ_CHECK(read.domain == written.domain);
    FUZZ_CHECK(read.path == written.path);
    FUZZ_CHECK(read.path_from_attribute == written.path_from_attribute);
    FUZZ_CHECK(read.expiry == written.expiry);
    check_reads_back_as(written.received, read.received);
}

} // namespace lumivane::fuzz
