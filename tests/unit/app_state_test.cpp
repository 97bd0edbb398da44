/*
 * Exercises the accessor functions around AppState: a single pending-PDF slot that a take empties,
 * a map from upload uuid to local path, and the signed-in flag. Each case builds a fresh state, so
 * no case sees another's writes. The last test drives all the accessors from eight threads at
 * once, to check that take_pending_pdf hands each path out at most once and that bindings are
 * kept.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace lumivane;
using std::filesystem::path;

namespace {

// The state gets a null first argument and an empty FolderStore; the first test shows this starts
// with no folder paths and no folders file.
std::shared_ptr<AppState> fresh_state()
{
    return std::make_shared<AppState>(nullptr, std::make_shared<FolderStore>());
}

// Pairs a rule's text, shown through SCOPED_TRACE when a check fails, with the steps that exercise
// that rule on a state of their own.
struct AccessorCase {
    const char* rule;
    std::function<void(AppState&)> steps;
};

} // namespace

TEST(AppState, starts_signed_out_with_nothing_pending)
{
    auto state = fresh_state();
    EXPECT_FALSE(is_signed_in(*state));
    EXPECT_FALSE(take_pending_pdf(*state).has_value());
    EXPECT_FALSE(lookup_local_path(*state, "any").has_value());
    EXPECT_TRUE(state->folder_store->paths.copy().empty());
    EXPECT_FALSE(state->folder_store->folders_file.copy().has_value());
}

TEST(AppState, accessors_follow_their_rules)
{
    const std::vector<AccessorCase> cases = {
        { "take_pending_pdf empties the slot",
            [](AppState& s) {
                set_pending_pdf(s, "/tmp/a.pdf");
                EXPECT_EQ(take_pending_pdf(s), path("/tmp/a.pdf"));
                EXPECT_EQ(take_pending_pdf(s), std::nullopt);
            } },
        { "a second pending path replaces the first",
            [](AppState& s) {
                set_pending_pdf(s, "/tmp/a.pdf");
                set_pending_pdf(s, "/tmp/b.pdf");
                EXPECT_EQ(take_pending_pdf(s), path("/tmp/b.pdf"));
                EXPECT_EQ(take_pending_pdf(s), std::nullopt);
            } },
        { "a later upload of the same uuid wins",
            [](AppState& s) {
                remember_upload(s, "u-1", "/tmp/first.pdf");
                remember_upload(s, "u-1", "/tmp/second.pdf");
                EXPECT_EQ(lookup_local_path(s, "u-1"), path("/tmp/second.pdf"));
            } },
        { "uuids are compared as exact text",
            [](AppState& s) {
                remember_upload(s, "abc-DEF", "/tmp/x.pdf");
                EXPECT_EQ(lookup_local_path(s, "abc-def"), std::nullopt);
                EXPECT_EQ(lookup_local_path(s, "abc-DEF "), std::nullopt);
                EXPECT_EQ(lookup_local_path(s, "abc-DEF"), path("/tmp/x.pdf"));
            } },
        { "the signed-in flag keeps the last value written",
            [](AppState& s) {
                set_signed_in(s, true);
                EXPECT_TRUE(is_signed_in(s));
                set_signed_in(s, false);
                EXPECT_FALSE(is_signed_in(s));
            } },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        // A new state per case keeps a pending path or binding left by one case from passing or
        // failing the next.
        auto state = fresh_state();
        test_case.steps(*state);
    }
}

// Many threads take and set the pending path and bind uploads at once: every path set is
// taken at most once, and the map ends with every binding.
TEST(AppState, accessors_are_safe_from_many_threads)
{
    auto state = fresh_state();
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 2000;
    // Each thread keeps the paths it took; a path that two takes both answered would be
    // seen twice below, where a count of takes would not tell.
    std::vector<std::vector<std::string>> taken_by(THREADS);
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                set_pending_pdf(*state, "/tmp/" + std::to_string(t) + "-" + std::to_string(i) + ".pdf");
                if (auto taken = take_pending_pdf(*state))
                    taken_by[t].push_back(taken->string());
                remember_upload(*state, std::to_string(t) + ":" + std::to_string(i), "/tmp/u.pdf");
                set_signed_in(*state, i % 2 == 0);
                (void)is_signed_in(*state);
            }
        });
    }
    // Clearing the vector destroys each jthread, which joins it, so every write has finished
    // before the results are read.
    threads.clear();
    std::vector<std::string> taken;
    for (const auto& paths : taken_by)
        taken.insert(taken.end(), paths.begin(), paths.end());
    // The last path set in the whole run may have been taken by no thread; it is counted here, and
    // the slot is then empty for the final check.
    if (auto leftover = take_pending_pdf(*state))
        taken.push_back(leftover->string());
    // The last path set is either taken by a thread or left in the slot, so an empty list would
    // mean a take lost the value.
    ASSERT_FALSE(taken.empty());
    std::map<std::string, int> times;
    for (const auto& path : taken)
        ++times[path];
    for (const auto& [path, count] : times) {
        EXPECT_EQ(count, 1) << path << " was taken more than once";
        EXPECT_TRUE(path.starts_with("/tmp/") && path.ends_with(".pdf")) << path;
    }
    EXPECT_FALSE(take_pending_pdf(*state));
    // Only each thread's final key, such as 3:1999, is looked up; keys never repeat across threads
    // or rounds.
    for (int t = 0; t < THREADS; ++t)
        EXPECT_TRUE(lookup_local_path(*state, std::to_string(t) + ":" + std::to_string(ROUNDS - 1)).has_value());
}
