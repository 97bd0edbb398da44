/*
 * Drives a TopFrameChain through scripted sequences of navigation starts, announcements, commits,
 * refusals and requests, checking for each request whether take_request counts it as the top
 * frame's. Each ChainCase is a named sequence of Steps replayed in order on a fresh chain, so a
 * request's expected answer depends on every step before it. A separate test makes one
 * announcement more than the chain keeps, to show that the oldest one is dropped.
 */
#include "app/top_frame_chain.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumivane {
namespace {

// Three distinct hosts; the cases only compare these addresses and never connect to them.
constexpr const char* EDITOR = "http://192.0.2.10/en/doc";
constexpr const char* SERVICE = "http://192.0.2.11/en/pricing";
constexpr const char* OTHER = "http://192.0.2.12/";

// One thing the engine does, and whether a request it makes is the top frame's.
struct Step {
    // Start, Announce, Commit and Refused only feed the chain; Request steps also check an answer.
    enum Kind { Start, Announce, Commit, Request, Refused } kind;
    std::string url;
    // Set for a Request that is a redirect hop, to the address it came from.
    std::optional<std::string> redirected_from {};
    // The answer take_request must give for a Request step.
    bool top = false;
    std::optional<std::string> top_frame_at {}; // a request's: what the top frame is loading
    // Used by Announce and Request steps: a GET of an address announced for POST does not match
    // the announcement.
    const char* method = "GET";
};

struct ChainCase {
    const char* name;
    std::vector<Step> steps;
};

class TopFrameChainTest : public testing::TestWithParam<ChainCase> { };

TEST_P(TopFrameChainTest, tells_the_top_frames_requests_apart)
{
    TopFrameChain chain;
    // Counts every step, not only requests, so a failure names the step's position in its case.
    size_t index = 0;
    for (const auto& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Start:
            chain.navigation_started(step.url);
            break;
        case Step::Announce:
            chain.navigation_announced(step.url, step.method);
            break;
        case Step::Commit:
            chain.document_committed();
            break;
        case Step::Refused:
            chain.request_refused();
            break;
        case Step::Request: {
            // Stays empty for a request that is not a redirect.
            std::optional<std::string_view> from;
            if (step.redirected_from)
                from = *step.redirected_from;
            // top_frame_address stays unset unless the step names one.
            TopFrameChain::Sending sending { step.method };
            if (step.top_frame_at)
                sending.top_frame_address = *step.top_frame_at;
            EXPECT_EQ(chain.take_request(step.url, from, sending), step.top) << "step " << index << ": " << step.url;
            break;
        }
        }
        ++index;
    }
}

// Steps are written in field order (kind, url, redirected_from, top, top_frame_at, method), so "{
// Step::Request, EDITOR, {}, true, EDITOR, "POST" }" is a POST to EDITOR, not a hop, expected to
// be the top frame's. Each case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Navigations, TopFrameChainTest, testing::Values(
    ChainCase { "first_request_and_each_hop",
        { { Step::Start, EDITOR }, { Step::Request, EDITOR, {}, true }, { Step::Request, OTHER, EDITOR, true },
          { Step::Start, OTHER }, { Step::Request, SERVICE, OTHER, true }, { Step::Commit, "" } } },
    ChainCase { "a_fetch_of_the_page_address_after_commit_is_not_a_navigation",
        { { Step::Start, EDITOR }, { Step::Request, EDITOR, {}, true }, { Step::Commit, "" },
          { Step::Request, EDITOR, {}, false }, { Step::Request, SERVICE, EDITOR, false } } },
    ChainCase { "a_refused_first_request_leaves_nothing_to_match_its_address",
        { { Step::Start, EDITOR }, { Step::Request, EDITOR, {}, true }, { Step::Commit, "" },
          { Step::Start, SERVICE }, { Step::Request, SERVICE, {}, true }, { Step::Refused, "" },
          { Step::Request, SERVICE, {}, false }, { Step::Request, OTHER, SERVICE, false } } },
    ChainCase { "a_frames_requests_during_a_navigation_are_not_hops",
        { { Step::Start, EDITOR }, { Step::Request, OTHER, {}, false }, { Step::Request, SERVICE, OTHER, false },
          { Step::Request, EDITOR, {}, true }, { Step::Request, OTHER, SERVICE, false } } },
    ChainCase { "the_first_request_is_taken_once",
        { { Step::Start, EDITOR }, { Step::Request, EDITOR, {}, true }, { Step::Request, EDITOR, {}, false } } },
    ChainCase { "a_new_navigation_ends_the_one_before",
        { { Step::Start, EDITOR }, { Step::Request, EDITOR, {}, true }, { Step::Start, OTHER },
          { Step::Request, SERVICE, EDITOR, false }, { Step::Request, OTHER, {}, true } } },
    ChainCase { "fragments_are_not_part_of_the_address",
        { { Step::Start, std::string(EDITOR) + "#page=2" }, { Step::Request, EDITOR, {}, true },
          { Step::Request, OTHER, std::string(EDITOR) + "#x", true } } },
    ChainCase { "nothing_is_a_navigation_before_one_starts",
        { { Step::Request, EDITOR, {}, false }, { Step::Request, OTHER, EDITOR, false } } },
    ChainCase { "an_announced_navigation_to_the_page_address_and_its_hops",
        { { Step::Start, EDITOR }, { Step::Request, EDITOR, {}, true }, { Step::Commit, "" },
          { Step::Announce, EDITOR, {}, false, {}, "POST" }, { Step::Request, EDITOR, {}, true, EDITOR, "POST" },
          { Step::Request, OTHER, EDITOR, true, OTHER } } },
    ChainCase { "the_same_refused_address_each_time",
        { { Step::Start, SERVICE }, { Step::Announce, SERVICE }, { Step::Request, SERVICE, {}, true, SERVICE },
          { Step::Refused, "" }, { Step::Announce, SERVICE }, { Step::Request, SERVICE, {}, true, SERVICE },
          { Step::Refused, "" }, { Step::Announce, SERVICE }, { Step::Request, SERVICE, {}, true, SERVICE } } },
    ChainCase { "a_frames_announced_navigation_is_not_the_top_frames",
        { { Step::Announce, OTHER }, { Step::Request, OTHER, {}, false, EDITOR },
          { Step::Request, SERVICE, OTHER, false, EDITOR } } },
    ChainCase { "a_fetch_of_the_page_address_is_not_the_announced_navigation",
        { { Step::Announce, EDITOR, {}, false, {}, "POST" }, { Step::Request, EDITOR, {}, false, EDITOR, "GET" },
          { Step::Request, EDITOR, {}, true, EDITOR, "POST" } } },
    ChainCase { "an_announcement_is_taken_once",
        { { Step::Announce, EDITOR }, { Step::Request, EDITOR, {}, true, EDITOR },
          { Step::Request, EDITOR, {}, false, EDITOR } } },
    ChainCase { "a_navigation_followed_from_its_start_spends_its_announcement",
        { { Step::Announce, OTHER }, { Step::Start, OTHER }, { Step::Request, OTHER, {}, true, OTHER },
          { Step::Request, OTHER, {}, false, OTHER } } }),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(TopFrameChain, keeps_the_newest_announcements_only)
{
    TopFrameChain chain;
    chain.navigation_announced(EDITOR, "GET");
    // With ANNOUNCEMENTS_KEPT more announcements made after EDITOR's, EDITOR's is the oldest of
    // one more than the chain keeps.
    for (size_t i = 0; i < TopFrameChain::ANNOUNCEMENTS_KEPT; ++i)
        chain.navigation_announced(OTHER, "GET");
    // EDITOR's announcement was pushed out, so its request is not the top frame's, while OTHER's
    // newer announcement still matches.
    EXPECT_FALSE(chain.take_request(EDITOR, std::nullopt, { "GET", EDITOR }));
    EXPECT_TRUE(chain.take_request(OTHER, std::nullopt, { "GET", OTHER }));
}

} // namespace
} // namespace lumivane
