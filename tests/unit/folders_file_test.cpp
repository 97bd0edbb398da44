/*
 * Tests the folders.json format and its load and save. folders_json_text writes a
 * two-space-indented JSON array of strings with no final line feed, and parse_folders_json accepts
 * only an array of strings with nothing after it. restore_folders creates the data folder, records
 * data/folders.json in the store, fills the list from the file and logs a count or a warning;
 * save_folders writes the list to that recorded file. A failed save keeps the old file, leaves no
 * temporary and logs the system text.
 */
#include "folders/folders_file.h"

#include "support/failing_writes.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;

namespace {

std::vector<path> paths_of(const FolderStore& store)
{
    return store.paths.copy();
}

} // namespace

TEST(FoldersFile, text_is_two_space_indented_lf_lines_without_a_final_line_feed)
{
    // An empty list is "[]" with no line breaks inside.
    EXPECT_EQ(folders::folders_json_text({}), "[]");
    EXPECT_EQ(folders::folders_json_text({ "/home/ada/Docs" }), "[\n  \"/home/ada/Docs\"\n]");
    EXPECT_EQ(folders::folders_json_text({ "/home/ada/Docs", "/srv/scans" }),
        "[\n  \"/home/ada/Docs\",\n  \"/srv/scans\"\n]");
}

TEST(FoldersFile, strings_use_standard_escapes_with_lower_case_hex_and_raw_utf8)
{
    std::string tricky = "/a \"q\" \\b\x01\x1F\t\n\r\b\f/\xC3\xA9\xE6\x96\x87";
    EXPECT_EQ(folders::folders_json_text({ tricky }),
        "[\n  \"/a \\\"q\\\" \\\\b\\u0001\\u001f\\t\\n\\r\\b\\f/\xC3\xA9\xE6\x96\x87\"\n]");
    // A byte that is not UTF-8 is written as U+FFFD.
    EXPECT_EQ(folders::folders_json_text({ "/bad\xFF" }), "[\n  \"/bad\xEF\xBF\xBD\"\n]");
}

TEST(FoldersFile, reader_takes_only_an_array_of_strings)
{
    struct Case {
        const char* rule;
        std::string text;
        bool accepted;
    };
    // White space around the array is allowed; anything after the closing bracket, even a NUL
    // byte, and a leading byte-order mark are refused.
    const Case cases[] = {
        { "empty array", "[]", true },
        { "white space around", " \n\t[ \"/a\" , \"/b\" ]\r\n ", true },
        { "an object", "{\"folders\": [\"/a\"]}", false },
        { "a number element", "[\"/a\", 3]", false },
        { "a null element", "[null]", false },
        { "a nested array", "[[\"/a\"]]", false },
        { "text after the array", "[\"/a\"] x", false },
        { "a second array after it", "[][]", false },
        { "text after a NUL byte", std::string("[]\0[\"/b\"]", 9), false },
        { "a NUL byte alone after the array", std::string("[\"/a\"]\n\0", 8), false },
        { "a byte-order mark", "\xEF\xBB\xBF[]", false },
        { "empty text", "", false },
        { "a bare string", "\"/a\"", false },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        auto parsed = folders::parse_folders_json(test_case.text);
        EXPECT_EQ(!parsed.is_error(), test_case.accepted);
        if (parsed.is_error()) {
            EXPECT_FALSE(parsed.error().message().empty());
        }
    }
    // Duplicates are kept in their order, not merged.
    auto parsed = folders::parse_folders_json("[\"/a\", \"/b\", \"/a\"]");
    ASSERT_FALSE(parsed.is_error());
    EXPECT_EQ(parsed.value(), (std::vector<path> { "/a", "/b", "/a" }));
}

TEST(FoldersFile, restore_outcomes_and_their_log_lines)
{
    struct Case {
        const char* rule;
        std::optional<std::string> content; // nothing: no file
        std::vector<path> restored;
        bool warned;
        std::optional<std::string> info;
    };
    // No file logs nothing; a parsed list logs its count at info; a refused text logs one warning;
    // invalid UTF-8 yields an empty list with no message.
    const Case cases[] = {
        { "first run, no file", std::nullopt, {}, false, std::nullopt },
        { "an empty list", "[]", {}, false, "[folders] restored 0 folders" },
        { "two folders, the same one twice kept", "[\n  \"/a\",\n  \"/a\"\n]", { "/a", "/a" }, false, "[folders] restored 2 folders" },
        { "a byte-order mark", "\xEF\xBB\xBF[\"/a\"]", {}, true, std::nullopt },
        { "invalid UTF-8 is silent", "[\"/a\xFF\"]", {}, false, std::nullopt },
        { "an object", "{\"a\": 1}", {}, true, std::nullopt },
        { "a number element", "[\"/a\", 1]", {}, true, std::nullopt },
        { "text after the array", "[\"/a\"]]", {}, true, std::nullopt },
        // Found by fuzzing: the reader's range error escaped and ended the program.
        { "a number beyond the reader's range", "[\"/a\", 1e400]", {}, true, std::nullopt },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.rule);
        TempFolder data;
        if (test_case.content)
            data.write("folders.json", *test_case.content);
        FolderStore store;
        LogCapture log("debug");
        folders::restore_folders(store, data.path());

        EXPECT_EQ(paths_of(store), test_case.restored);
        // The file path is recorded even when the file is missing or refused, so a later save
        // writes to the same place.
        EXPECT_EQ(store.folders_file.copy(), data / "folders.json");
        auto messages = log.messages();
        if (test_case.warned) {
            ASSERT_EQ(messages.size(), 1u);
            // Only the prefix is checked, since the text after ": " comes from the parser.
            EXPECT_TRUE(messages[0].starts_with("[folders] could not parse " + (data / "folders.json").string() + ": ")) << messages[0];
            EXPECT_NE(log.lines()[0].find("WARN  lumivane_desktop_lib::folders]"), std::string::npos) << log.lines()[0];
        } else if (test_case.info) {
            EXPECT_EQ(messages, std::vector<std::string> { *test_case.info });
        } else {
            EXPECT_TRUE(messages.empty());
        }
    }
}

TEST(FoldersFile, restore_creates_the_data_folder_and_a_bad_file_is_replaced_by_the_next_save)
{
    TempFolder root;
    // Two levels that do not exist yet; restore_folders must create both.
    auto data = root / "share" / "com.lumivane.desktop";
    FolderStore store;
    folders::restore_folders(store, data);
    EXPECT_TRUE(std::filesystem::is_directory(data));

    // A broken file restores to an empty list, and the next save replaces it.
    root.write("share/com.lumivane.desktop/folders.json", "{broken");
    FolderStore second;
    folders::restore_folders(second, data);
    EXPECT_TRUE(paths_of(second).empty());
    second.paths.set({ "/srv/scans" });
    folders::save_folders(second);
    EXPECT_EQ(read_file(data / "folders.json"), "[\n  \"/srv/scans\"\n]");
}

TEST(FoldersFile, save_and_restore_round_trip)
{
    TempFolder data;
    // Multi-byte UTF-8, quotes, a backslash and a tab must all come back unchanged.
    std::vector<path> folders { "/home/ada/Docs", "/home/ada/r\xC3\xA9sum\xC3\xA9s", "/tmp/with \"quotes\"\\and\ttab" };
    {
        FolderStore store;
        folders::restore_folders(store, data.path());
        store.paths.set(folders);
        folders::save_folders(store);
    }
    FolderStore reopened;
    folders::restore_folders(reopened, data.path());
    EXPECT_EQ(paths_of(reopened), folders);
}

TEST(FoldersFile, save_without_a_file_writes_nothing)
{
    TempFolder data;
    // Never restored, so the store has no file: saving writes nothing and logs nothing.
    FolderStore store;
    store.paths.set({ "/a" });
    LogCapture log("debug");
    folders::save_folders(store);
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
    EXPECT_TRUE(log.messages().empty());
}

TEST(FoldersFile, a_failed_write_keeps_the_old_file_and_the_list_in_memory)
{
    TempFolder data;
    FolderStore store;
    folders::restore_folders(store, data.path());
    store.paths.set({ "/old" });
    folders::save_folders(store);

    // The 5000-byte name makes the text far longer than the writes let through, so the save fails
    // partway.
    store.paths.set({ "/old", std::string(5000, 'n') });
    LogCapture log("debug");
    {
        // Scoped to this one save, so later writes in the test are unaffected.
        FailingWrites full_disk(4, ENOSPC);
        folders::save_folders(store);
    }
    EXPECT_EQ(read_file(data / "folders.json"), "[\n  \"/old\"\n]");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.path()), {}), 1); // no temporary left
    EXPECT_EQ(paths_of(store).size(), 2u);
    // The only message names the target file and gives the system text with its error number.
    EXPECT_EQ(log.messages(), std::vector<std::string> { "[folders] could not write " + (data / "folders.json").string() + ": No space left on device (os error 28)" });
}
