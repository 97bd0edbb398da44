/*
 * Tests the folder list behind add_folder and remove_folder, its saved folders.json, the answer
 * and log names of an add, and is_library_pdf. SavedStore restores into a store from a temporary
 * data folder, so every change after that is saved to its folders.json. Paths compare as equal
 * after doubled slashes, "." parts and a trailing slash are dropped, but not across letter case or
 * "..". One test holds an add's write at a WriteGate while a removal runs, to show that saves keep
 * their order and the file ends with the list in memory.
 */
#include "folders/folder_library.h"

#include "core/path_names.h"
#include "folders/folders_file.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/write_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace lumivane;
using namespace lumivane::test_support;
using folders::AddFolderOutcome;
using std::filesystem::path;

namespace {

// A store whose list is saved to a folders.json inside a temporary data folder.
struct SavedStore {
    // Declared before store, so the folder exists when the constructor calls restore_folders.
    TempFolder data;
    FolderStore store;
    // restore_folders records data/folders.json as the store's file; later adds and removes save
    // there.
    SavedStore() { folders::restore_folders(store, data.path()); }
    path file() const { return data / "folders.json"; }
    bool file_written() const { return std::filesystem::exists(file()); }
};

} // namespace

TEST(FolderLibrary, adding_appends_unless_an_equal_folder_is_listed)
{
    struct Case {
        const char* listed;
        const char* picked;
        AddFolderOutcome outcome;
    };
    // Trailing slash, doubled slash and "." count as equal; a change of case or a "sub/.." part
    // makes a new entry.
    const Case cases[] = {
        { "/home/ada/Docs", "/home/ada/Docs", AddFolderOutcome::AlreadyPresent },
        { "/home/ada/Docs/", "/home/ada/Docs", AddFolderOutcome::AlreadyPresent },
        { "/home//ada/./Docs", "/home/ada/Docs", AddFolderOutcome::AlreadyPresent },
        { "/home/ada/Docs", "/home/ada/docs", AddFolderOutcome::Added },
        { "/home/ada/Docs", "/home/ada/Docs/sub/..", AddFolderOutcome::Added },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.listed) + " + " + test_case.picked);
        SavedStore saved;
        // Setting the list directly saves nothing, so the file is absent until add_folder writes
        // it.
        saved.store.paths.set({ test_case.listed });
        LogCapture log("debug");
        EXPECT_EQ(folders::add_folder(saved.store, test_case.picked), test_case.outcome);
        std::string name = test_case.outcome == AddFolderOutcome::Added ? "Added" : "AlreadyPresent";
        // Exactly one message per add, carrying the picked path as given rather than normalized.
        EXPECT_EQ(log.messages(), std::vector<std::string> { std::string("[folders] add ") + test_case.picked + " -> " + name });
        // The line is logged at INFO under the commands target.
        EXPECT_NE(log.lines()[0].find("INFO  lumivane_desktop_lib::commands]"), std::string::npos);
        if (test_case.outcome == AddFolderOutcome::Added) {
            EXPECT_EQ(saved.store.paths.copy(), (std::vector<path> { test_case.listed, test_case.picked }));
            // The new folder goes after the listed one, and the file lists both in that order.
            EXPECT_EQ(read_file(saved.file()), std::string("[\n  \"") + test_case.listed + "\",\n  \"" + test_case.picked + "\"\n]");
        } else {
            EXPECT_EQ(saved.store.paths.copy(), std::vector<path> { test_case.listed });
            EXPECT_FALSE(saved.file_written()); // an "already-present" answer writes nothing
        }
    }
}

TEST(FolderLibrary, the_first_added_folder_creates_the_file)
{
    SavedStore saved;
    EXPECT_EQ(folders::add_folder(saved.store, "/srv/scans"), AddFolderOutcome::Added);
    EXPECT_EQ(read_file(saved.file()), "[\n  \"/srv/scans\"\n]");
}

TEST(FolderLibrary, removing_drops_every_equal_folder_and_always_saves)
{
    SavedStore saved;
    // Two entries, "/srv/scans" and "/srv/scans/", equal "/srv//scans" once normalized; both go in
    // one call.
    saved.store.paths.set({ "/a", "/srv/scans", "/b", "/srv/scans/" });
    folders::remove_folder(saved.store, "/srv//scans");
    EXPECT_EQ(saved.store.paths.copy(), (std::vector<path> { "/a", "/b" }));
    EXPECT_EQ(read_file(saved.file()), "[\n  \"/a\",\n  \"/b\"\n]");

    // The file is deleted so that the next call, which matches nothing, shows the save happens
    // anyway.
    std::filesystem::remove(saved.file());
    folders::remove_folder(saved.store, "/not/listed");
    EXPECT_EQ(saved.store.paths.copy(), (std::vector<path> { "/a", "/b" }));
    EXPECT_EQ(read_file(saved.file()), "[\n  \"/a\",\n  \"/b\"\n]"); // rewritten all the same
}

// The page hands back the exact bytes of a name that is not UTF-8 (the listing's
// "exactPath"); the text it shows for such a name removes only a folder named with that text.
TEST(FolderLibrary, a_folder_whose_name_is_not_utf8_is_removed_by_its_own_bytes_only)
{
    SavedStore saved;
    path invalid("/srv/Scans \xff\xfe"); // shown as "/srv/Scans \uFFFD\uFFFD"
    // These are the UTF-8 bytes of the text shown for invalid, so removing by that text matches
    // this entry and leaves invalid listed.
    path shown_alike("/srv/Scans \xEF\xBF\xBD\xEF\xBF\xBD");
    saved.store.paths.set({ "/a", invalid, shown_alike, "/b" });
    folders::remove_folder(saved.store, path_text(invalid));
    EXPECT_EQ(saved.store.paths.copy(), (std::vector<path> { "/a", invalid, "/b" }));
    folders::remove_folder(saved.store, invalid);
    EXPECT_EQ(saved.store.paths.copy(), (std::vector<path> { "/a", "/b" }));
    EXPECT_EQ(read_file(saved.file()), "[\n  \"/a\",\n  \"/b\"\n]");
}

// An add and a remove in quick succession, the add's write held back before it lands: the
// file must end with the list in memory, whichever write finishes last.
TEST(FolderLibrary, the_file_always_ends_with_the_latest_list)
{
    int stale_rounds = 0;
    int overtaken_rounds = 0;
    // Several rounds, since the order of the two writes depends on thread timing.
    for (int round = 0; round < 5; ++round) {
        SavedStore saved;
        WriteGate gate;
        std::thread adding([&] { folders::add_folder(saved.store, "/srv/scans"); });
        // Returns once the add's write is held at the gate, so the removal below runs while that
        // write waits.
        ASSERT_TRUE(gate.wait_for_a_write());
        auto removing = std::async(std::launch::async, [&] { folders::remove_folder(saved.store, "/srv/scans"); });
        // Once the removal has changed the list it only has its write left. Unordered, that
        // write lands now, over nothing held; ordered, it waits for the held one, and this
        // stretch only shows that nothing lands meanwhile.
        auto changed = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!saved.store.paths.copy().empty() && std::chrono::steady_clock::now() < changed)
            std::this_thread::yield();
        ASSERT_TRUE(saved.store.paths.copy().empty());
        // If the removal finishes within 200 ms while the add's write is still held, its own write
        // did not wait and the round counts as overtaken.
        if (removing.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready)
            ++overtaken_rounds;
        // Releasing the held write, then joining both, so that every write has landed before the
        // file is read.
        gate.open();
        adding.join();
        removing.get();
        ASSERT_TRUE(saved.store.paths.copy().empty());
        // "[]" is the saved text of an empty list.
        if (read_file(saved.file()) != "[]")
            ++stale_rounds;
    }
    EXPECT_EQ(overtaken_rounds, 0) << "the removal's write did not wait for the held one";
    EXPECT_EQ(stale_rounds, 0);
}

TEST(FolderLibrary, without_a_data_folder_changes_live_in_memory_only)
{
    // This store was never restored, so it has no file to save to; removing "/b", which is not
    // listed, leaves the list as it is.
    FolderStore store;
    EXPECT_EQ(folders::add_folder(store, "/a"), AddFolderOutcome::Added);
    folders::remove_folder(store, "/b");
    EXPECT_EQ(store.paths.copy(), std::vector<path> { "/a" });
}

TEST(FolderLibrary, answers_and_log_names)
{
    EXPECT_EQ(folders::answer_text(AddFolderOutcome::Added), "added");
    EXPECT_EQ(folders::answer_text(AddFolderOutcome::AlreadyPresent), "already-present");
    EXPECT_EQ(folders::answer_text(AddFolderOutcome::Cancelled), "cancelled");
    EXPECT_EQ(folders::log_name(AddFolderOutcome::Added), "Added");
    EXPECT_EQ(folders::log_name(AddFolderOutcome::AlreadyPresent), "AlreadyPresent");
}

TEST(FolderLibrary, only_a_pdf_the_library_lists_is_a_library_pdf)
{
    TempFolder root;
    auto library = root.make_folder("library");
    root.write("library/report.pdf", "%PDF");
    root.write("library/Scan.PDF", "%PDF");
    root.write("library/notes.txt", "text");
    root.write("library/sub/deep.pdf", "%PDF");
    root.write("outside/secret.pdf", "%PDF");
    root.make_folder("library/folder.pdf");
    std::filesystem::create_symlink(root / "outside/secret.pdf", library / "linked.pdf");
    std::filesystem::create_symlink(root / "outside", library / "out");

    FolderStore store;
    // Listed with a trailing slash, so the check must compare normalized paths.
    store.paths.set({ library.string() + "/" });

    struct Case {
        std::string path;
        bool allowed;
    };
    // Only a .pdf name in any letter case, directly inside a listed folder, that is a regular file
    // or a link to one passes; "..", subfolders, a linked folder, a trailing slash and an empty
    // path do not.
    const Case cases[] = {
        { library.string() + "/report.pdf", true },
        { library.string() + "//Scan.PDF", true },
        { library.string() + "/linked.pdf", true }, // listed too: a link to a regular file
        { library.string() + "/notes.txt", false },
        { library.string() + "/missing.pdf", false },
        { library.string() + "/folder.pdf", false },
        { library.string() + "/sub/deep.pdf", false }, // subfolders are not listed
        { library.string() + "/sub/../report.pdf", false },
        { library.string() + "/../outside/secret.pdf", false },
        { library.string() + "/out/secret.pdf", false },
        { (root / "outside/secret.pdf").string(), false },
        { library.string() + "/report.pdf/", false },
        { "/etc/passwd", false },
        { "", false },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.path);
        EXPECT_EQ(folders::is_library_pdf(store, test_case.path), test_case.allowed);
    }

    // With no folders listed, no path is a library PDF.
    store.paths.set({});
    EXPECT_FALSE(folders::is_library_pdf(store, library / "report.pdf"));
}
