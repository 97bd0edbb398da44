/*
 * Turns one Set-Cookie field into a SetCookie and writes one back as text. parse_set_cookie
 * rejects fields with control characters, splits the name-value pair from the ";"-separated
 * attributes, and hands each trimmed attribute to apply_attribute, which overwrites the matching
 * member, so the last attribute of a kind wins. raw_cookie reverses this, writing only what was
 * set.
 */
#include "http/cookie.h"

#include "core/ascii.h"

#include <fmt/format.h>

#include <limits>

namespace lumivane::http {

namespace {

// Name and value together may take 4096 bytes; a longer field is refused whole.
constexpr size_t MAX_NAME_VALUE_SIZE = 4096;
// A longer Domain or Path value is skipped, so any earlier one of that kind stays.
constexpr size_t MAX_ATTRIBUTE_VALUE_SIZE = 1024;

bool has_forbidden_control(std::string_view text)
{
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Every C0 control except horizontal tab (0x09) is refused, and DEL; bytes from 0x80 up
        // pass, so UTF-8 text is allowed.
        if ((byte <= 0x08) || (byte >= 0x0A && byte <= 0x1F) || byte == 0x7F)
            return true;
    }
    return false;
}

using ascii::equals_ignoring_case;
using ascii::trim_blanks;

// Max-Age: an optional "-" and digits only; anything else leaves the attribute out.
std::optional<std::int64_t> parse_max_age(std::string_view text)
{
    // Example: "-30" parses to 0, "+5" and "1e3" give nothing, and "99999999999999999999"
    // saturates to the int64 maximum.
    if (text.empty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9')))
        return std::nullopt;
    bool negative = text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Values beyond the range saturate; they mean "far in the future" either way.
        if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            value = std::numeric_limits<std::int64_t>::max();
        else
            value = value * 10 + (c - '0');
    }
    // Any negative value, even "-0", becomes 0, which the store turns into an already expired
    // cookie.
    return negative ? 0 : value;
}

void apply_attribute(SetCookie& cookie, std::string_view name, std::string_view value)
{
    // An Expires that does not parse leaves an earlier Expires in place; unknown attribute names
    // fall through every branch and are ignored.
    if (equals_ignoring_case(name, "Expires")) {
        if (auto moment = parse_cookie_date(value))
            cookie.expires = moment;
    } else if (equals_ignoring_case(name, "Max-Age")) {
        if (auto seconds = parse_max_age(value))
            cookie.max_age = seconds;
    } else if (equals_ignoring_case(name, "Domain")) {
        // An empty value counts like any other: as the last Domain it makes the cookie
        // host-only.
        if (value.size() > MAX_ATTRIBUTE_VALUE_SIZE)
            return;
        if (value.starts_with('.'))
            value.remove_prefix(1);
        cookie.domain = std::string(value);
    } else if (equals_ignoring_case(name, "Path")) {
        // An empty value counts too: as the last Path it gives the default path.
        if (value.size() > MAX_ATTRIBUTE_VALUE_SIZE)
            return;
        cookie.path = std::string(value);
    } else if (equals_ignoring_case(name, "Secure")) {
        cookie.secure = true;
    } else if (equals_ignoring_case(name, "HttpOnly")) {
        cookie.http_only = true;
    } else if (equals_ignoring_case(name, "Partitioned")) {
        cookie.partitioned = true;
    } else if (equals_ignoring_case(name, "SameSite")) {
        // An unrecognised value clears an earlier one, so "SameSite=Lax; SameSite=Bogus" ends with
        // none.
        if (equals_ignoring_case(value, "Strict"))
            cookie.same_site = SameSite::Strict;
        else if (equals_ignoring_case(value, "Lax"))
            cookie.same_site = SameSite::Lax;
        else if (equals_ignoring_case(value, "None"))
            cookie.same_site = SameSite::None;
        else
            cookie.same_site.reset();
    }
}

std::string_view same_site_name(SameSite value)
{
    // None shares the return after the switch with any value outside the enum, so every input
    // yields a name.
    switch (value) {
    case SameSite::Strict:
        return "Strict";
    case SameSite::Lax:
        return "Lax";
    case SameSite::None:
        break;
    }
    return "None";
}

} // namespace

Result<SetCookie> parse_set_cookie(std::string_view field)
{
    // 1. A field with a control character (other than tab) is ignored whole.
    if (has_forbidden_control(field))
        return Error("cookie contains a control character");

    // 2-4. The name-value pair before the first ";", split at the first "=".
    size_t semicolon = field.find(';');
    // Without a ";" the whole field is the pair and no attributes remain; otherwise attributes
    // keeps its leading ";" for the loop to strip.
    std::string_view pair = field.substr(0, semicolon);
    std::string_view attributes = semicolon == std::string_view::npos ? std::string_view() : field.substr(semicolon);
    std::string_view name, value;
    if (size_t equals = pair.find('='); equals == std::string_view::npos) {
        // A pair without "=" is a nameless cookie: "abc" gives name "" and value "abc".
        value = pair;
    } else {
        name = pair.substr(0, equals);
        value = pair.substr(equals + 1);
    }
    name = trim_blanks(name);
    value = trim_blanks(value);

    // 5-6.
    if (name.empty() && value.empty())
        return Error("cookie has neither a name nor a value");
    if (name.size() + value.size() > MAX_NAME_VALUE_SIZE)
        return Error("cookie name and value are too long");

    SetCookie cookie;
    cookie.name = std::string(name);
    cookie.value = std::string(value);

    // 7-8. Each ";"-separated attribute, the last of a kind winning.
    while (!attributes.empty()) {
        // Each pass drops the ";" and cuts one attribute up to the next ";": for "; Path=/a;
        // Secure" the passes see " Path=/a" and " Secure", trimmed before use. An attribute
        // without "=" has an empty value.
        attributes.remove_prefix(1); // the ";"
        size_t next = attributes.find(';');
        std::string_view av = attributes.substr(0, next);
        attributes = next == std::string_view::npos ? std::string_view() : attributes.substr(next);
        std::string_view av_name = av, av_value;
        if (size_t equals = av.find('='); equals != std::string_view::npos) {
            av_name = av.substr(0, equals);
            av_value = av.substr(equals + 1);
        }
        apply_attribute(cookie, trim_blanks(av_name), trim_blanks(av_value));
    }
    return cookie;
}

std::string raw_cookie(const SetCookie& cookie)
{
    // The "=" is written even for an empty name, so a nameless cookie comes out as "=value", which
    // parses back the same.
    std::string text = cookie.name + "=" + cookie.value;
    if (cookie.http_only)
        text += "; HttpOnly";
    if (cookie.same_site)
        text += fmt::format("; SameSite={}", same_site_name(*cookie.same_site));
    if (cookie.partitioned)
        text += "; Partitioned";
    // Since Secure is forced here, a Partitioned or SameSite=None cookie read back from this text
    // always has secure set.
    if (cookie.secure || cookie.partitioned || cookie.same_site == SameSite::None)
        text += "; Secure";
    if (cookie.path)
        text += "; Path=" + *cookie.path;
    if (cookie.domain)
        text += "; Domain=" + *cookie.domain;
    if (cookie.max_age)
        text += fmt::format("; Max-Age={}", *cookie.max_age);
    if (cookie.expires)
        text += "; Expires=" + format_http_date(*cookie.expires);
    return text;
}

} // namespace lumivane::http
