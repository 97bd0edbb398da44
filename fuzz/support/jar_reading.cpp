/*
 * Reads a cookie-jar JSON text with the plain JSON reader and turns each array element into a
 * JarRecord without the jar's own parser. The results are then compared with what a jar reader
 * produced. read_jar_plainly builds the records, and check_cookies_are_records compares them with
 * the cookies field by field and in order. record_filings and cookie_filings reduce each side to
 * sorted, distinct domain-path-name keys so the two can be compared as sets.
 */
#include "support/jar_reading.h"

#include "support/fuzz_support.h"

#include <algorithm>

namespace lumivane::fuzz {

namespace {

using Json = nlohmann::ordered_json;

// Only A to Z are changed; every other byte stays as it is, including those at 0x80 and above.
std::string lower_ascii(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The text of a one-member object {tag: "text"}.
const std::string* tagged(const Json& value, std::string_view tag)
{
    // Anything but exactly one member whose key is the tag and whose value is text is rejected.
    // The returned pointer points into value and is good only as long as value lives.
    if (!value.is_object() || value.size() != 1 || value.begin().key() != tag || !value.begin().value().is_string())
        return nullptr;
    return &value.begin().value().get_ref<const std::string&>();
}

std::optional<JarRecord> record_of(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto raw = value.find("raw_cookie");
    auto path = value.find("path");
    auto domain = value.find("domain");
    auto expires = value.find("expires");
    // All four keys must be present, and any other keys in the object are ignored.
    if (raw == value.end() || path == value.end() || domain == value.end() || expires == value.end())
        return std::nullopt;
    JarRecord record;
    if (!raw->is_string())
        return std::nullopt;
    record.raw_cookie = raw->get<std::string>();
    if (!path->is_array() || path->size() != 2 || !(*path)[0].is_string() || !(*path)[1].is_boolean())
        return std::nullopt;
    record.path = (*path)[0].get<std::string>();
    record.path_from_attribute = (*path)[1].get<bool>();

    if (*domain == "NotPresent") {
        record.domain_kind = http::DomainKind::NotPresent;
    } else if (*domain == "Empty") {
        record.domain_kind = http::DomainKind::Empty;
    } else if (auto host = tagged(*domain, "HostOnly")) {
        record.domain = lower_ascii(*host);
    } else if (auto suffix = tagged(*domain, "Suffix")) {
        record.domain_kind = http::DomainKind::Suffix;
        record.domain = lower_ascii(*suffix);
    } else {
        return std::nullopt;
    }

    if (*expires != "SessionEnd") {
        auto moment_text = tagged(*expires, "AtUtc");
        auto moment = moment_text ? http::parse_rfc3339(*moment_text) : std::nullopt;
        if (!moment)
            return std::nullopt;
        // An expiry later than http::latest_time() is cut down to it rather than rejected.
        record.expiry = std::min(*moment, http::latest_time());
    }
    return record;
}

std::string filing(std::string_view domain, std::string_view path, std::string_view name)
{
    std::string text;
    text.reserve(domain.size() + path.size() + name.size() + 2);
    // NUL bytes mark where each field ends, so ("ab", "/", "c") and ("a", "b/", "c") give
    // different texts.
    text.append(domain).append(1, '\0').append(path).append(1, '\0').append(name);
    return text;
}

std::vector<std::string> sorted_distinct(std::vector<std::string> filings)
{
    std::sort(filings.begin(), filings.end());
    // unique removes only adjacent repeats, so the sort must come first; for example, ["b", "a",
    // "b"] becomes ["a", "b"].
    filings.erase(std::unique(filings.begin(), filings.end()), filings.end());
    return filings;
}

} // namespace

JarReading read_jar_plainly(std::string_view text, http::Seconds now, Repeats repeats)
{
    JarReading reading;
    auto plain = read_plain(text, {}, repeats);
    reading.any_repeat = plain.any_repeat;
    if (!plain.is_json() || !plain.document.is_array())
        return reading;
    std::vector<JarRecord> records;
    for (const auto& value : plain.document) {
        auto record = record_of(value);
        // The first malformed element leaves records unset, while raw_cookies keeps the ones
        // gathered before it.
        if (!record)
            return reading;
        reading.raw_cookies.push_back(record->raw_cookie);
        // A record is dropped only when its expiry is at or before now; with now at 100, an expiry
        // of 100 is dropped and 101 is kept.
        if (!record->expiry || *record->expiry > now)
            records.push_back(std::move(*record));
    }
    reading.records = std::move(records);
    return reading;
}

void check_cookies_are_records(const std::vector<http::Cookie>& cookies, const std::vector<JarRecord>& records)
{
    // The counts are checked first and a mismatch aborts, so the indexing in the loop below stays
    // in bounds.
    FUZZ_CHECK_DETAIL(cookies.size() == records.size(),
        std::to_string(cookies.size()) + " cookies read of " + std::to_string(records.size()) + " records");
    for (size_t i = 0; i < cookies.size(); ++i) {
        const auto& cookie = cookies[i];
        const auto& record = records[i];
        FUZZ_CHECK(cookie.domain_kind == record.domain_kind && cookie.domain == record.domain);
        FUZZ_CHECK(cookie.path == record.path && cookie.path_from_attribute == record.path_from_attribute);
        FUZZ_CHECK(cookie.expiry == record.expiry);
        auto received = http::parse_set_cookie(record.raw_cookie);
        FUZZ_CHECK_DETAIL(!received.is_error(), record.raw_cookie);
        // The cookie's received form is compared with the record's raw cookie, freshly parsed,
        // through the raw text of each.
        FUZZ_CHECK(http::raw_cookie(cookie.received) == http::raw_cookie(received.value()));
    }
}

std::vector<std::string> record_filings(const std::vector<JarRecord>& records)
{
    std::vector<std::string> filings;
    filings.reserve(records.size());
    for (const auto& record : records) {
        if (auto received = http::parse_set_cookie(record.raw_cookie); !received.is_error())
            filings.push_back(filing(record.domain, record.path, received.value().name));
    }
    return sorted_distinct(std::move(filings));
}

std::vector<std::string> cookie_filings(const std::vector<http::Cookie>& cookies)
{
    std::vector<std::string> filings;
    filings.reserve(cookies.size());
    for (const auto& cookie : cookies)
        filings.push_back(filing(cookie.domain, cookie.path, cookie.name()));
    return sorted_distinct(std::move(filings));
}

} // namespace lumivane::fuzz
