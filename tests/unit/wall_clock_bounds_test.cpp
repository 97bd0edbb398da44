/*
 * Tests config::scaled_bounds, which takes optional scale text and returns three wall-clock
 * bounds, and config::wall_clock_bounds, which reads the scale from the LUMIVANE_TEST_BOUND_SCALE
 * environment variable. A scale is used only if the whole text is a number above 0 and at most 1.
 * Any other text, or no text, leaves the bounds unscaled, and wall_clock_bounds logs a warning for
 * a refused value.
 */
#include "config/wall_clock_bounds.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

using namespace lumivane;
using std::chrono::milliseconds;

namespace {

// One row: the scale text and the three bounds expected from it.
struct ScaleCase {
    const char* rule;
    std::optional<std::string> scale; // nothing: unset
    milliseconds notice;
    milliseconds give_up;
    milliseconds secret_service;
};

} // namespace

TEST(WallClockBounds, the_users_bounds_unless_a_fraction_shortens_them_all)
{
    // Worked: 0.1 times 3000, 60000 and 5000 ms gives 300, 6000 and 500. With 0.0000001 every
    // product is below a millisecond (0.006 ms for the longest), yet each bound is 1 ms, so none
    // becomes zero.
    const ScaleCase cases[] = {
        { "unset: the users' bounds", std::nullopt, milliseconds(3000), milliseconds(60000), milliseconds(5000) },
        { "a tenth", "0.1", milliseconds(300), milliseconds(6000), milliseconds(500) },
        { "one keeps them", "1", milliseconds(3000), milliseconds(60000), milliseconds(5000) },
        { "a tiny fraction leaves a millisecond", "0.0000001", milliseconds(1), milliseconds(1), milliseconds(1) },
        { "more than one cannot lengthen them", "2", milliseconds(3000), milliseconds(60000), milliseconds(5000) },
        { "nought is refused", "0", milliseconds(3000), milliseconds(60000), milliseconds(5000) },
        { "a negative is refused", "-0.5", milliseconds(3000), milliseconds(60000), milliseconds(5000) },
        { "text after the number is refused", "0.1s", milliseconds(3000), milliseconds(60000), milliseconds(5000) },
        { "empty is refused", "", milliseconds(3000), milliseconds(60000), milliseconds(5000) },
        { "not a number is refused", "nan", milliseconds(3000), milliseconds(60000), milliseconds(5000) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // nullopt stands for an unset variable, which differs from the empty-string row; both
        // leave the bounds unscaled.
        auto bounds = config::scaled_bounds(c.scale ? std::optional<std::string_view>(*c.scale) : std::nullopt);
        EXPECT_EQ(bounds.instance_notice, c.notice);
        EXPECT_EQ(bounds.instance_give_up, c.give_up);
        EXPECT_EQ(bounds.secret_service_answer, c.secret_service);
    }
}

TEST(WallClockBounds, the_environment_sets_the_scale_and_a_refused_value_is_logged)
{
    test_support::LogCapture log("warn");
    // 0.05 of 60000 ms is 3000 ms, and a valid scale logs nothing.
    setenv("LUMIVANE_TEST_BOUND_SCALE", "0.05", 1);
    EXPECT_EQ(config::wall_clock_bounds().instance_give_up, milliseconds(3000));
    EXPECT_EQ(log.messages(), std::vector<std::string> {});
    setenv("LUMIVANE_TEST_BOUND_SCALE", "ten", 1);
    // A refused value is logged once as a warning, and the bounds stay unscaled.
    EXPECT_EQ(config::wall_clock_bounds().instance_give_up, milliseconds(60000));
    EXPECT_EQ(log.messages(), std::vector<std::string> {
        "[config] LUMIVANE_TEST_BOUND_SCALE=\"ten\" is not a fraction above 0 and at most 1; the bounds stay as they are" });
    // Removes the variable so later tests in the same process run without it.
    unsetenv("LUMIVANE_TEST_BOUND_SCALE");
    EXPECT_EQ(config::wall_clock_bounds().instance_give_up, milliseconds(60000));
}
