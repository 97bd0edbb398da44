#pragma once

// The records of a "cookies.json" text as the plain JSON reader sees them, read without
// the jar's own code: what the jar's readers must give for a text they accept.

#include "http/cookie.h"
#include "http/dates.h"
#include "support/json_oracle.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::fuzz {

// One record's fields as written, the domain in lower case and an expiry past the year
// 9999 cut to the latest moment.
struct JarRecord {
    std::string raw_cookie;
    std::string path;
    bool path_from_attribute { false };
    http::DomainKind domain_kind { http::DomainKind::HostOnly };
    std::string domain;
    std::optional<http::Seconds> expiry; // none: "SessionEnd"
};

struct JarReading {
    // Nothing when the text is no JSON array of well-formed records (an object with
    // "raw_cookie" text, "path" [text, boolean], "domain" "NotPresent", "Empty" or
    // {"HostOnly" or "Suffix": text}, "expires" "SessionEnd" or {"AtUtc": date-time}).
    std::optional<std::vector<JarRecord>> records;
    // The raw cookie of every record, the expired ones too (a reader reads them all).
    std::vector<std::string> raw_cookies;
    // Whether any object, at any depth, gives a key twice (which the jar's reader refuses);
    // only when asked, which costs a copy of every key.
    bool any_repeat = false;
};

// Every record of the text, in order, the expired ones (at `now`) left out.
JarReading read_jar_plainly(std::string_view text, http::Seconds now, Repeats repeats = Repeats::WatchedOnly);

// The cookies a reader gave for the text are the records, one for one and in order.
void check_cookies_are_records(const std::vector<http::Cookie>& cookies, const std::vector<JarRecord>& records);

// Where a jar files each record: its domain, path and name, once for each different one,
// sorted. The name is the raw cookie's as parse_set_cookie reads it (a record whose raw
// cookie does not read files nothing).
std::vector<std::string> record_filings(const std::vector<JarRecord>& records);
std::vector<std::string> cookie_filings(const std::vector<http::Cookie>& cookies);

} // namespace lumivane::fuzz
