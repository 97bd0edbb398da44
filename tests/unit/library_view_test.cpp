/*
 * Tests load_library, which joins each configured folder's PDF listing with the account's recent
 * documents into one view, and to_json, which turns that view into the object the pages read. The
 * account fetch is passed in as a callable; CountingFetch counts how often it runs and supplies
 * its answer, so a test can show that a signed-out state never asks. Folder paths live in the
 * AppState's folder store: they are set before loading and can be changed from another thread
 * while the fetch runs.
 */
#include "folders/library_view.h"

#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace lumivane;
using namespace lumivane::test_support;
using folders::CloudDocument;

namespace {

// Builds a state whose folder store holds the given paths. Tests that never call set_signed_in
// rely on the state starting signed out.
std::shared_ptr<AppState> state_with_folders(std::vector<std::filesystem::path> folders)
{
    auto state = std::make_shared<AppState>(nullptr, std::make_shared<FolderStore>());
    state->folder_store->paths.set(std::move(folders));
    return state;
}

// The returned callable captures this, so the CountingFetch must outlive every call to it. calls
// counts the runs, and answer decides each result.
struct CountingFetch {
    int calls { 0 };
    std::function<Result<std::vector<CloudDocument>>()> answer;
    folders::RecentDocumentsFetch fetch()
    {
        return [this] {
            ++calls;
            return answer();
        };
    }
};

} // namespace

TEST(LibraryView, signed_out_lists_folders_and_asks_nothing)
{
    TempFolder root;
    root.write("Docs/b.pdf", "bb");
    root.write("Docs/A.pdf", "a");
    // Docs appears twice and gone does not exist. The view keeps the list as given: no duplicates
    // are removed, and a missing folder is shown rather than dropped.
    auto state = state_with_folders({ root / "Docs", root / "gone", root / "Docs" });
    CountingFetch fetch;
    LogCapture log("debug");
    auto view = folders::load_library(*state, fetch.fetch());

    EXPECT_EQ(fetch.calls, 0);
    EXPECT_TRUE(view.cloud.empty());
    // When signed out, the cloud part holds a fixed prompt instead of documents, and the fetch
    // never runs.
    EXPECT_EQ(view.cloud_error, "Sign in to see your account files.");
    ASSERT_EQ(view.folders.size(), 3u); // list order, a folder listed twice listed twice
    EXPECT_EQ(view.folders[0].files.size(), 2u);
    EXPECT_TRUE(view.folders[1].missing);
    EXPECT_EQ(view.folders[2].files.size(), 2u);
    EXPECT_EQ(log.messages().size(), 1u); // the missing folder's line only
}

TEST(LibraryView, signed_in_passes_the_documents_through)
{
    auto state = state_with_folders({});
    set_signed_in(*state, true);
    CountingFetch fetch;
    fetch.answer = [] {
        // Documents pass through untouched even when they are not objects: a parsed object, a bare
        // string and a number all appear in cloud exactly as given.
        return Result<std::vector<CloudDocument>>(std::vector<CloudDocument> {
            CloudDocument::parse(R"({"uuid":"u-1","name":"Plan","size":10,"created_at":"2024-01-01"})"), CloudDocument("text"), CloudDocument(7) });
    };
    auto view = folders::load_library(*state, fetch.fetch());
    EXPECT_EQ(fetch.calls, 1);
    EXPECT_EQ(view.cloud_error, std::nullopt);
    EXPECT_TRUE(view.folders.empty());
    // Keys come out in the order cloud, cloudError, folders, and the error is null when the fetch
    // succeeded.
    EXPECT_EQ(folders::to_json(view).dump(),
        R"({"cloud":[{"uuid":"u-1","name":"Plan","size":10,"created_at":"2024-01-01"},"text",7],"cloudError":null,"folders":[]})");

    // An account with no documents gives an empty cloud array and a null error, which differs from
    // the signed-out prompt.
    fetch.answer = [] { return Result<std::vector<CloudDocument>>(std::vector<CloudDocument> {}); };
    auto empty = folders::load_library(*state, fetch.fetch());
    EXPECT_EQ(folders::to_json(empty).dump(), R"({"cloud":[],"cloudError":null,"folders":[]})");
}

TEST(LibraryView, a_failed_fetch_is_logged_and_shown_beside_the_folders)
{
    TempFolder root;
    root.write("Docs/a.pdf", "x");
    auto state = state_with_folders({ root / "Docs" });
    set_signed_in(*state, true);
    CountingFetch fetch;
    // A failed fetch does not hide the folders. Its message becomes cloudError and is logged once
    // as a warning under the commands target.
    fetch.answer = [] { return Result<std::vector<CloudDocument>>(Error("Could not load your files (HTTP 401).")); };
    LogCapture log("debug");
    auto view = folders::load_library(*state, fetch.fetch());
    EXPECT_TRUE(view.cloud.empty());
    EXPECT_EQ(view.cloud_error, "Could not load your files (HTTP 401).");
    EXPECT_EQ(view.folders.size(), 1u);
    EXPECT_EQ(log.messages(), std::vector<std::string> { "[library] could not list account files: Could not load your files (HTTP 401)." });
    EXPECT_NE(log.lines()[0].find("WARN  lumivane_desktop_lib::commands]"), std::string::npos);
}

TEST(LibraryView, the_folder_list_is_not_locked_while_the_account_is_asked)
{
    auto state = state_with_folders({ "/nowhere" });
    set_signed_in(*state, true);
    CountingFetch fetch;
    bool list_was_free = false;
    // The fetch waits up to two seconds while another thread appends to the folder list through
    // with(). The wait can only end in time if load_library holds no lock on the list during the
    // fetch.
    fetch.answer = [&] {
        // Another thread changes the list while the account is asked.
        auto changed = std::make_shared<std::promise<void>>();
        auto future = changed->get_future();
        // The thread holds its own shared pointers to the store and the promise, so after
        // detaching it uses nothing from this test's frame, even if the wait times out.
        std::thread([store = state->folder_store, changed] {
            store->paths.with([](auto& paths) { paths.push_back("/added/meanwhile"); });
            changed->set_value();
        }).detach();
        list_was_free = future.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        return Result<std::vector<CloudDocument>>(std::vector<CloudDocument> {});
    };
    auto view = folders::load_library(*state, fetch.fetch());
    EXPECT_TRUE(list_was_free);
    // Only one folder is listed: the list was read before the fetch ran, so the path added
    // meanwhile is not in this view.
    EXPECT_EQ(view.folders.size(), 1u);
}

TEST(LibraryView, json_keys_keep_their_fixed_order)
{
    folders::LibraryView view;
    view.cloud_error = "Sign in to see your account files.";
    // The largest 64-bit size must come out as an exact integer, and a missing folder keeps an
    // empty files array.
    view.folders.push_back({ "/home/ada/Docs", "Docs", { { "/home/ada/Docs/a.pdf", "a.pdf", 18446744073709551615ull } }, false });
    view.folders.push_back({ "/gone", "gone", {}, true });
    EXPECT_EQ(folders::to_json(view).dump(),
        R"({"cloud":[],"cloudError":"Sign in to see your account files.","folders":[)"
        R"({"path":"/home/ada/Docs","name":"Docs","files":[{"path":"/home/ada/Docs/a.pdf","name":"a.pdf","size":18446744073709551615}],"missing":false},)"
        R"({"path":"/gone","name":"gone","files":[],"missing":true}]})");
}
