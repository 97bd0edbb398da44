/*
 * Parses and formats the date forms that cookies use, as whole seconds of UTC. parse_cookie_date
 * splits its text into tokens between delimiter bytes and offers each token to the time, day,
 * month and year matchers in turn, then checks ranges and builds the moment through make_time.
 * parse_rfc3339 instead walks a fixed layout with exact_digits and take, each consuming from the
 * front of the same view. Both formatters go through break_down to get calendar fields.
 */
#include "http/dates.h"

#include "core/ascii.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

namespace lumivane::http {

namespace {

using namespace std::chrono;

// Month numbers run 1 to 12, so lookups subtract one; WEEKDAYS follows the C encoding, where 0 is
// Sunday.
constexpr std::array<std::string_view, 12> MONTHS = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
constexpr std::array<std::string_view, 7> WEEKDAYS = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_delimiter(unsigned char c)
{
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to `most` digits from the start of text; `least` digits at least.
std::optional<int> leading_number(std::string_view& text, size_t least, size_t most)
{
    // The view advances only on success. Reading stops after `most` digits, so "123" with most 2
    // gives 12 and leaves "3", which ends_number then refuses.
    size_t count = 0;
    int value = 0;
    while (count < text.size() && count < most && is_digit(text[count]))
        value = value * 10 + (text[count++] - '0');
    if (count < least)
        return std::nullopt;
    text.remove_prefix(count);
    return value;
}

// After a number, the token may go on only with a non-digit.
bool ends_number(std::string_view rest)
{
    return rest.empty() || !is_digit(rest.front());
}

struct Time {
    int hour, minute, second;
};

std::optional<Time> match_time(std::string_view token)
{
    // Each field is filled in order, with a colon between fields but none after. "8:49:37" gives
    // 8, 49, 37, and "8:49" fails on the missing second colon. Values up to 99 pass here, so the
    // caller checks ranges.
    Time time {};
    int* fields[] = { &time.hour, &time.minute, &time.second };
    for (int i = 0; i < 3; ++i) {
        auto value = leading_number(token, 1, 2);
        if (!value)
            return std::nullopt;
        *fields[i] = *value;
        if (i < 2) {
            if (token.empty() || token.front() != ':')
                return std::nullopt;
            token.remove_prefix(1);
        }
    }
    if (!ends_number(token))
        return std::nullopt;
    return time;
}

std::optional<int> match_number(std::string_view token, size_t least, size_t most)
{
    auto value = leading_number(token, least, most);
    if (!value || !ends_number(token))
        return std::nullopt;
    return value;
}

std::optional<int> match_month(std::string_view token)
{
    // Only the first three characters count, with case ignored, so "november" and "NOVxyz" both
    // give 11.
    if (token.size() < 3)
        return std::nullopt;
    for (size_t i = 0; i < MONTHS.size(); ++i) {
        if (ascii::equals_ignoring_case(token.substr(0, 3), MONTHS[i]))
            return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

std::optional<Seconds> make_time(int year, int month, int day, int hour, int minute, int second)
{
    year_month_day date { std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(static_cast<unsigned>(day)) };
    // ok() refuses days past the month's end, such as 2021-02-29; hour, minute and second are
    // added unchecked, so callers keep them in range.
    if (!date.ok())
        return std::nullopt;
    return Seconds(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second);
}

struct Broken {
    int year;
    unsigned month, day;
    long hour, minute, second;
    unsigned weekday;
};

Broken break_down(Seconds moment)
{
    // floor rounds toward the earlier day, so a moment before 1970 still gets a day start at or
    // before it and a non-negative time of day.
    auto day_start = floor<days>(moment);
    year_month_day date(day_start);
    hh_mm_ss clock(moment - day_start);
    return { static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
        static_cast<long>(clock.seconds().count()), weekday(day_start).c_encoding() };
}

bool take(std::string_view& text, char expected)
{
    if (text.empty() || text.front() != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

std::optional<int> exact_digits(std::string_view& text, size_t count)
{
    if (text.size() < count)
        return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        if (!is_digit(text[i]))
            return std::nullopt;
    }
    return leading_number(text, count, count);
}

} // namespace

Seconds latest_time()
{
    return *make_time(9999, 12, 31, 23, 59, 59);
}

std::optional<Seconds> parse_cookie_date(std::string_view text)
{
    std::optional<Time> time;
    std::optional<int> day_of_month, month, year;

    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && is_delimiter(static_cast<unsigned char>(text[position])))
            ++position;
        size_t start = position;
        while (position < text.size() && !is_delimiter(static_cast<unsigned char>(text[position])))
            ++position;
        // Runs of delimiters are skipped first, so an empty token arises only at the end of the
        // text.
        std::string_view token = text.substr(start, position - start);
        if (token.empty())
            continue;
        // Each token is tried for the fields in this order; the first match takes it.
        if (!time && (time = match_time(token)))
            continue;
        // A four-digit token such as "2021" fails here: two digits are read, a third follows, and
        // it falls through to the year.
        if (!day_of_month && (day_of_month = match_number(token, 1, 2)))
            continue;
        if (!month && (month = match_month(token)))
            continue;
        if (!year)
            year = match_number(token, 2, 4);
    }

    if (!time || !day_of_month || !month || !year)
        return std::nullopt;
    // 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069, so "94" gives 1994. Longer
    // years are kept as they are.
    int full_year = *year;
    if (full_year >= 70 && full_year <= 99)
        full_year += 1900;
    else if (full_year >= 0 && full_year <= 69)
        full_year += 2000;
    // Day 31 passes here even for short months; make_time's calendar check refuses those.
    if (*day_of_month < 1 || *day_of_month > 31 || full_year < 1601 || time->hour > 23 || time->minute > 59 || time->second > 59)
        return std::nullopt;
    return make_time(full_year, *month, *day_of_month, time->hour, time->minute, time->second);
}

std::string format_http_date(Seconds moment)
{
    auto t = break_down(moment);
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} GMT", WEEKDAYS[t.weekday], t.day, MONTHS[t.month - 1], t.year, t.hour, t.minute, t.second);
}

std::string format_rfc3339_utc(Seconds moment)
{
    auto t = break_down(moment);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::optional<Seconds> parse_rfc3339(std::string_view text)
{
    auto year = exact_digits(text, 4);
    if (!year || !take(text, '-'))
        return std::nullopt;
    auto month = exact_digits(text, 2);
    if (!month || !take(text, '-'))
        return std::nullopt;
    auto day = exact_digits(text, 2);
    if (!day || !(take(text, 'T') || take(text, 't')))
        return std::nullopt;
    auto hour = exact_digits(text, 2);
    if (!hour || !take(text, ':'))
        return std::nullopt;
    auto minute = exact_digits(text, 2);
    if (!minute || !take(text, ':'))
        return std::nullopt;
    auto second = exact_digits(text, 2);
    if (!second)
        return std::nullopt;
    // The fraction is consumed and dropped, so "37.999Z" gives second 37. A dot with no digits
    // after it fails.
    if (take(text, '.')) {
        size_t digits = 0;
        while (digits < text.size() && is_digit(text[digits]))
            ++digits;
        if (digits == 0)
            return std::nullopt;
        text.remove_prefix(digits);
    }

    int offset_minutes = 0;
    if (take(text, 'Z') || take(text, 'z')) {
    } else if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        int sign = text.front() == '-' ? -1 : 1;
        text.remove_prefix(1);
        auto offset_hours = exact_digits(text, 2);
        if (!offset_hours || !take(text, ':'))
            return std::nullopt;
        auto offset_mins = exact_digits(text, 2);
        if (!offset_mins || *offset_hours > 23 || *offset_mins > 59)
            return std::nullopt;
        // The offset is subtracted below, so "10:49:37+02:00" gives 120 minutes and 08:49:37Z, and
        // "-05:30" gives -330, which adds five and a half hours.
        offset_minutes = sign * (*offset_hours * 60 + *offset_mins);
    } else {
        return std::nullopt;
    }
    if (!text.empty() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    auto local = make_time(*year, *month, *day, *hour, *minute, *second);
    if (!local)
        return std::nullopt;
    return *local - minutes(offset_minutes);
}

} // namespace lumivane::http
