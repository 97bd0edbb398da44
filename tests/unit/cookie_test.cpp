/*
 * Tests the Set-Cookie parser, the raw_cookie writer that re-emits what was received, and the
 * cookie, HTTP and RFC 3339 date helpers. Parsing returns a Result: the tests expect refused
 * header lines to be errors, and expect bad attribute values to be dropped or cleared without
 * refusing the cookie. Each expected time is built with at(), so every comparison is against whole
 * UTC seconds since the epoch.
 */
#include "http/cookie.h"
#include "http/dates.h"

#include <gtest/gtest.h>

using namespace lumivane::http;

namespace {

// Builds whole UTC seconds from a civil date through sys_days, then adds the time of day; at(1994,
// 11, 6, 8, 49, 37) is that day's midnight plus 8h 49m 37s.
Seconds at(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0)
{
    using namespace std::chrono;
    return Seconds(sys_days(year_month_day { std::chrono::year(year), std::chrono::month(month), std::chrono::day(day) })) + hours(hour) + minutes(minute) + seconds(second);
}

// On a refused field, this records a failure naming the field and returns an empty SetCookie, so
// the caller's later checks still run instead of touching an error value.
SetCookie parsed(std::string_view field)
{
    auto cookie = parse_set_cookie(field);
    EXPECT_FALSE(cookie.is_error()) << field;
    return cookie.is_error() ? SetCookie {} : cookie.release_value();
}

} // namespace

// The name and value lose their outer blanks but keep inner ones and any later '='. The leading
// dot of Domain goes but its case is kept. An unknown attribute is skipped without refusing the
// cookie.
TEST(SetCookie, reads_name_value_and_every_attribute_case_insensitively)
{
    auto cookie = parsed(" sid = a b=c ; path=/docs; DOMAIN=.Example.com; max-age=60; expires=Sun, 06 Nov 1994 08:49:37 GMT; secure; HTTPONLY; samesite=lax; partitioned; Unknown=1");
    EXPECT_EQ(cookie.name, "sid");
    EXPECT_EQ(cookie.value, "a b=c");
    EXPECT_EQ(cookie.path, "/docs");
    EXPECT_EQ(cookie.domain, "Example.com");
    EXPECT_EQ(cookie.max_age, 60);
    EXPECT_EQ(cookie.expires, at(1994, 11, 6, 8, 49, 37));
    EXPECT_TRUE(cookie.secure);
    EXPECT_TRUE(cookie.http_only);
    EXPECT_TRUE(cookie.partitioned);
    EXPECT_EQ(cookie.same_site, SameSite::Lax);
}

TEST(SetCookie, follows_the_attribute_rules)
{
    // A negative Max-Age clamps to 0, while a trailing non-digit or a leading plus sign leaves it
    // unset. An Expires that is no date is also left unset.
    EXPECT_EQ(parsed("a=1; Max-Age=5; Max-Age=9").max_age, 9); // the last one counts
    EXPECT_EQ(parsed("a=1; Max-Age=-3").max_age, 0);
    EXPECT_FALSE(parsed("a=1; Max-Age=1x").max_age);
    EXPECT_FALSE(parsed("a=1; Max-Age=+4").max_age);
    EXPECT_FALSE(parsed("a=1; Expires=never").expires);
    // An empty Domain or Path is the last of its kind like any other.
    EXPECT_EQ(parsed("a=1; Domain=example.org; Domain=").domain, "");
    EXPECT_EQ(parsed("a=1; Path=/dog; Path=").path, "");
    EXPECT_FALSE(parsed("a=1; SameSite=Sometimes").same_site);
    EXPECT_EQ(parsed("a=1; SameSite=Strict; SameSite=bogus").same_site, std::nullopt);
    EXPECT_EQ(parsed("novalue").value, "novalue"); // no "=": a nameless cookie
    EXPECT_EQ(parsed("novalue").name, "");
    EXPECT_EQ(parsed("a=").value, "");
}

TEST(SetCookie, refuses_what_must_be_ignored)
{
    // Refused lines hold a line feed, a NUL or a DEL, have an empty name and an empty value, start
    // with an empty pair, or carry a 4000-byte name with a 100-byte value.
    const std::string refused[] = { "a=b\nc", std::string("a=\0", 3), "a=\x7f", "=", " ; Path=/", std::string(4000, 'n') + "=" + std::string(100, 'v') };
    for (const auto& field : refused)
        EXPECT_TRUE(parse_set_cookie(field).is_error()) << field;
    // A tab inside the value is still accepted, unlike the other control bytes above.
    EXPECT_FALSE(parse_set_cookie("a=tab\there").is_error());
}

// The output order is HttpOnly, SameSite, Partitioned, Secure, Path, Domain, Max-Age, Expires,
// whatever order the server used. SameSite=None or Partitioned adds Secure even when it was not
// received. Expires is rewritten in the fixed GMT form, and a relative Path is kept as received.
TEST(SetCookie, raw_cookie_writes_the_received_attributes_in_a_fixed_order)
{
    struct Case {
        const char* field;
        const char* raw;
    };
    const Case cases[] = {
        { "a=1", "a=1" },
        { "a=1; Domain=.example.com; Path=/; Secure; HttpOnly; SameSite=Strict; Max-Age=30; Expires=Wed, 21 Oct 2015 07:28:00 GMT",
            "a=1; HttpOnly; SameSite=Strict; Secure; Path=/; Domain=example.com; Max-Age=30; Expires=Wed, 21 Oct 2015 07:28:00 GMT" },
        { "a=1; SameSite=None", "a=1; SameSite=None; Secure" },
        { "a=1; Partitioned", "a=1; Partitioned; Secure" },
        { "a=1; Secure; SameSite=None; Partitioned", "a=1; SameSite=None; Partitioned; Secure" },
        { "a=1; expires=Thursday, 01-Jan-70 00:00:01 GMT", "a=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT" },
        { "a=1; Path=relative", "a=1; Path=relative" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(raw_cookie(parsed(c.field)), c.raw) << c.field;
}

// Two-digit years are widened, so 94 becomes 1994 and 30 becomes 2030. Months match in any case
// and time fields may have one digit. Impossible days, years before 1601, hour 24 and a missing
// time yield no date.
TEST(CookieDate, reads_the_forms_servers_send)
{
    struct Case {
        const char* text;
        std::optional<Seconds> expected;
    };
    const Case cases[] = {
        { "Sun, 06 Nov 1994 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37) },
        { "Sunday, 06-Nov-94 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37) },
        { "Sun Nov  6 08:49:37 1994", at(1994, 11, 6, 8, 49, 37) },
        { "Thu, 01-Jan-2069 00:00:00 GMT", at(2069, 1, 1) },
        { "01 jan 30 1:2:3", at(2030, 1, 1, 1, 2, 3) },
        { "Fri, 31 Dec 9999 23:59:59 GMT", at(9999, 12, 31, 23, 59, 59) },
        { "Sun, 30 Feb 2020 00:00:00 GMT", std::nullopt }, // no such day
        { "Sun, 06 Nov 1600 08:49:37 GMT", std::nullopt }, // before 1601
        { "Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt },
        { "Sun, 06 Nov 1994 GMT", std::nullopt }, // no time
        { "tomorrow", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_cookie_date(c.text), c.expected) << c.text;
}

TEST(Dates, http_and_rfc3339_forms)
{
    // The oldest accepted year still formats, with its weekday computed.
    EXPECT_EQ(format_http_date(at(2015, 10, 21, 7, 28)), "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(format_http_date(at(1601, 1, 1)), "Mon, 01 Jan 1601 00:00:00 GMT");
    EXPECT_EQ(format_rfc3339_utc(at(2030, 1, 2, 3, 4, 5)), "2030-01-02T03:04:05Z");
    // latest_time() is the last second of year 9999, the same bound the cookie date parser
    // accepts.
    EXPECT_EQ(format_rfc3339_utc(latest_time()), "9999-12-31T23:59:59Z");

    // Lowercase 't' and 'z' are accepted and fractional seconds are dropped. An offset is
    // subtracted to reach UTC: 05:04:05+02:00 gives 03:04:05, and 23:04:05.5-04:00 on the 1st
    // rolls over to 03:04:05 on the 2nd.
    EXPECT_EQ(parse_rfc3339("2030-01-02T03:04:05Z"), at(2030, 1, 2, 3, 4, 5));
    EXPECT_EQ(parse_rfc3339("2030-01-02t03:04:05.999z"), at(2030, 1, 2, 3, 4, 5));
    EXPECT_EQ(parse_rfc3339("2030-01-02T05:04:05+02:00"), at(2030, 1, 2, 3, 4, 5));
    EXPECT_EQ(parse_rfc3339("2030-01-01T23:04:05.5-04:00"), at(2030, 1, 2, 3, 4, 5));
    // Refused: a space instead of 'T', no zone, 30 February, a dot with no digits, a one-digit
    // month, and trailing text.
    for (const char* bad : { "2030-01-02 03:04:05Z", "2030-01-02T03:04:05", "2030-02-30T00:00:00Z", "2030-01-02T03:04:05.Z", "2030-1-02T03:04:05Z", "2030-01-02T03:04:05Z trailing" })
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}
