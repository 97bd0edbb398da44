/*
 * Works out the wait bounds, shortened by a fraction read from the environment when one is given
 * and valid. wall_clock_bounds only reads the variable and logs a value it will not take.
 * scaled_bounds does the parsing and scaling, so it can be called with any text directly.
 */
#include "config/wall_clock_bounds.h"

#include "config/origins.h"
#include "runtime/logging.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace lumivane::config {

namespace {

constexpr std::string_view SCALE_VARIABLE = "LUMIVANE_TEST_BOUND_SCALE";

std::optional<double> fraction_of(std::string_view text)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number, so "0.5s" is refused. The negated test also refuses NaN,
    // because every comparison with it is false.
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0 && value <= 1))
        return std::nullopt;
    return value;
}

std::chrono::milliseconds times(std::chrono::milliseconds bound, double scale)
{
    // At least a millisecond: a bound of nothing would give up before anything is asked.
    auto scaled = static_cast<std::chrono::milliseconds::rep>(static_cast<double>(bound.count()) * scale);
    // The product truncates toward zero: 3000 ms times 0.5 gives 1500 ms, while 5000 times 0.0001
    // gives about 0.5, truncated to 0 and raised to 1.
    return std::chrono::milliseconds(scaled < 1 ? 1 : scaled);
}

} // namespace

WallClockBounds scaled_bounds(std::optional<std::string_view> scale)
{
    WallClockBounds bounds;
    auto fraction = scale ? fraction_of(*scale) : std::nullopt;
    if (!fraction)
        return bounds;
    bounds.instance_notice = times(bounds.instance_notice, *fraction);
    bounds.instance_give_up = times(bounds.instance_give_up, *fraction);
    bounds.secret_service_answer = times(bounds.secret_service_answer, *fraction);
    return bounds;
}

WallClockBounds wall_clock_bounds()
{
    const char* raw = std::getenv(std::string(SCALE_VARIABLE).c_str());
    if (!raw)
        return scaled_bounds(std::nullopt);
    // The text is parsed twice, here only for the warning and again in scaled_bounds, which then
    // falls back to the users' bounds on its own.
    if (!fraction_of(raw))
        log::warn(log::CONFIG, "[config] {}={} is not a fraction above 0 and at most 1; the bounds stay as they are",
            SCALE_VARIABLE, quote_for_log(raw));
    return scaled_bounds(std::string_view(raw));
}

} // namespace lumivane::config
