#include "auth/stored_cookie.h"

#include "core/ascii.h"
#include "core/strict_json.h"
#include "core/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumivane::auth {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* KEYS[] = { "raw_cookie", "path", "domain", "expires" };

Json domain_json(const StoredCookie& stored)
{
    switch (stored.domain_kind) {
    case http::DomainKind::HostOnly:
        return Json { { "HostOnly", stored.domain } };
    case http::DomainKind::Suffix:
        return Json { { "Suffix", stored.domain } };
    case http::DomainKind::NotPresent:
        return "NotPresent";
    case http::DomainKind::Empty:
        break;
    }
    return "Empty";
}

Json record_json(const StoredCookie& stored)
{
    Json record = Json::object();
    record["raw_cookie"] = stored.raw_cookie;
    record["path"] = Json::array({ stored.path, stored.path_from_attribute });
    record["domain"] = domain_json(stored);
    if (stored.expires)
        record["expires"] = Json { { "AtUtc", http::format_rfc3339_utc(*stored.expires) } };
    else
        record["expires"] = "SessionEnd";
    return record;
}

// A one-member object {"Tag": "text"}: the tag and the text.
std::optional<std::pair<std::string, std::string>> tagged_text(const Json& value)
{
    if (!value.is_object() || value.size() != 1 || !value.begin().value().is_string())
        return std::nullopt;
    return std::pair { value.begin().key(), value.begin().value().get<std::string>() };
}

// The reader's syntax errors quote the text where it stopped, which here may be a cookie's
// value: only the position and the kind of the fault are kept for the log.
Error without_excerpt(const Error& failure)
{
    std::string text = failure.message();
    if (auto excerpt = text.find("; last read: "); excerpt != std::string::npos)
        text.erase(excerpt);
    return Error(std::move(text));
}

Result<StoredCookie> record_from_json(const Json& record)
{
    if (!record.is_object())
        return Error("invalid type: expected a cookie record object");
    for (const char* key : KEYS) {
        if (!record.contains(key))
            return Error(fmt::format("missing field `{}`", key));
    }
    StoredCookie stored;

    const Json& raw = record["raw_cookie"];
    if (!raw.is_string())
        return Error("invalid type for `raw_cookie`: expected a string");
    stored.raw_cookie = raw.get<std::string>();

    const Json& path = record["path"];
    if (!path.is_array() || path.size() != 2 || !path[0].is_string() || !path[1].is_boolean())
        return Error("invalid value for `path`: expected a string and a boolean");
    stored.path = path[0].get<std::string>();
    stored.path_from_attribute = path[1].get<bool>();

    const Json& domain = record["domain"];
    if (domain == "NotPresent") {
        stored.domain_kind = http::DomainKind::NotPresent;
    } else if (domain == "Empty") {
        stored.domain_kind = http::DomainKind::Empty;
    } else if (auto tagged = tagged_text(domain); tagged && (tagged->first == "HostOnly" || tagged->first == "Suffix")) {
        stored.domain_kind = tagged->first == "HostOnly" ? http::DomainKind::HostOnly : http::DomainKind::Suffix;
        stored.domain = ascii::to_lower(tagged->second);
    } else {
        return Error("invalid value for `domain`: expected HostOnly, Suffix, NotPresent or Empty");
    }

    const Json& expires = record["expires"];
    if (expires != "SessionEnd") {
        auto tagged = tagged_text(expires);
        auto moment = tagged && tagged->first == "AtUtc" ? http::parse_rfc3339(tagged->second) : std::nullopt;
        if (!moment)
            return Error("invalid value for `expires`: expected AtUtc with an RFC 3339 date-time, or SessionEnd");
        // An offset can carry a moment past the year 9999, which the four-digit year of the
        // written form cannot hold: the next load would refuse the whole file. Such a cookie
        // lasts as long as any can, the cap the store puts on Max-Age too.
        stored.expires = std::min(*moment, http::latest_time());
    }
    return stored;
}

} // namespace

StoredCookie to_stored_cookie(const http::Cookie& cookie)
{
    return { http::raw_cookie(cookie.received), cookie.path, cookie.path_from_attribute, cookie.domain_kind, cookie.domain, cookie.expiry };
}

Result<http::Cookie> from_stored_cookie(const StoredCookie& stored)
{
    auto received = http::parse_set_cookie(stored.raw_cookie);
    if (received.is_error())
        return Error(fmt::format("invalid `raw_cookie`: {}", received.error().message()));
    http::Cookie cookie;
    cookie.received = received.release_value();
    cookie.domain_kind = stored.domain_kind;
    cookie.domain = stored.domain;
    cookie.path = stored.path;
    cookie.path_from_attribute = stored.path_from_attribute;
    cookie.expiry = stored.expires;
    return cookie;
}

std::string cookie_jar_text(const std::vector<http::Cookie>& cookies, http::Seconds now)
{
    Json records = Json::array();
    for (const auto& cookie : cookies) {
        if (!cookie.expiry || *cookie.expiry <= now)
            continue;
        // A JSON text holds only UTF-8: a cookie whose bytes are not (its name, value or
        // path) lives for the run only, rather than coming back as other bytes.
        auto stored = to_stored_cookie(cookie);
        if (!utf8::is_valid(stored.raw_cookie) || !utf8::is_valid(stored.path) || !utf8::is_valid(stored.domain))
            continue;
        records.push_back(record_json(stored));
    }
    return records.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

Result<std::vector<http::Cookie>> read_cookie_jar_text(std::string_view text, http::Seconds now)
{
    if (!utf8::is_valid(text))
        return Error("stream did not contain valid UTF-8");
    auto parsed = parse_strict_json(text);
    if (parsed.is_error())
        return without_excerpt(parsed.error());
    auto document = parsed.release_value();
    if (!document.is_array())
        return Error("invalid type: expected a JSON array of cookie records");
    std::vector<http::Cookie> cookies;
    for (const auto& record : document) {
        auto stored = TRY(record_from_json(record));
        auto cookie = TRY(from_stored_cookie(stored));
        if (!cookie.is_expired(now))
            cookies.push_back(std::move(cookie));
    }
    return cookies;
}

} // namespace lumivane::auth
