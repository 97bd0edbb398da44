/*
 * Tests how a download is placed on disk. The proposed name is sanitised, the folder is Downloads
 * or else home, and a free name is found by adding " (n)" before the last dot, up to 999. The file
 * is then written without overwriting anything already present. A test replaces the link system
 * call through the fs seam to show that a name taken between the free-name check and the final
 * claim makes the write move on to the next number.
 */
#include "folders/downloads.h"

#include "core/fs.h"
#include "support/fake_shell.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;

TEST(Downloads, sanitised_names)
{
    struct Case {
        std::string proposed;
        const char* name;
    };
    // Both slash kinds, NUL and the drive colon are removed. A name left empty, or made only of
    // separators and blanks such as tab, line feed and the two wide spaces listed, becomes
    // "download". Other names keep their blanks, and ".." survives sanitising.
    const Case cases[] = {
        { "report.pdf", "report.pdf" },
        { "C:\\Windows\\report.pdf", "CWindowsreport.pdf" },
        { "../../x.pdf", "....x.pdf" },
        { "/etc/passwd", "etcpasswd" },
        { std::string("a\0b.pdf", 7), "ab.pdf" },
        { "", "download" },
        { "   ", "download" },
        { "\t\n\xC2\xA0\xE3\x80\x80", "download" }, // tab, line feed, U+00A0, U+3000
        { "///", "download" },
        { " a.pdf", " a.pdf" }, // blanks are kept, not trimmed
        { "a.pdf ", "a.pdf " },
        { "..", ".." },
        { "r\xC3\xA9sum\xC3\xA9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.proposed);
        EXPECT_EQ(folders::sanitize_download_name(test_case.proposed), test_case.name);
    }
}

TEST(Downloads, numbered_names)
{
    struct Case {
        const char* name;
        int number;
        const char* numbered;
    };
    // The number goes before the last dot, and 0 leaves the name as is. A name whose only dot is
    // its first character counts as having no extension, so ".hidden" gets " (1)" at the end,
    // while ".." becomes ". (1).".
    const Case cases[] = {
        { "report.pdf", 0, "report.pdf" },
        { "report.pdf", 1, "report (1).pdf" },
        { "README", 1, "README (1)" },
        { ".hidden", 1, ".hidden (1)" },
        { "archive.tar.gz", 1, "archive.tar (1).gz" },
        { "name.", 2, "name (2)." },
        { ".", 1, ". (1)" },
        { "..", 1, ". (1)." },
        { "report.pdf", 999, "report (999).pdf" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(folders::numbered_download_name(test_case.name, test_case.number), test_case.numbered);
    }
}

TEST(Downloads, folder_is_downloads_else_home)
{
    FakeShell shell;
    // With no folder known the result is an error with a non-empty message.
    auto none = folders::downloads_dir(shell);
    ASSERT_TRUE(none.is_error());
    EXPECT_FALSE(none.error().message().empty());

    shell.set_home_dir(path("/home/ada"));
    EXPECT_EQ(folders::downloads_dir(shell).value(), path("/home/ada"));
    shell.set_downloads_dir(path("/home/ada/Downloads"));
    // The Downloads folder wins over home once both are known.
    EXPECT_EQ(folders::downloads_dir(shell).value(), path("/home/ada/Downloads"));
}

TEST(Downloads, numbered_sequence_leaves_existing_files_alone)
{
    TempFolder downloads;
    std::vector<std::string> written;
    for (int i = 0; i < 3; ++i) {
        // Each write claims the next free name: report.pdf, then (1), then (2), and earlier
        // contents stay.
        auto target = folders::write_new_download(downloads.path(), "report.pdf", "v" + std::to_string(i));
        ASSERT_FALSE(target.is_error()) << target.error().message();
        written.push_back(target.value().filename().string());
    }
    EXPECT_EQ(written, (std::vector<std::string> { "report.pdf", "report (1).pdf", "report (2).pdf" }));
    EXPECT_EQ(read_file(downloads / "report.pdf"), "v0");
    EXPECT_EQ(read_file(downloads / "report (2).pdf"), "v2");
}

TEST(Downloads, a_free_lower_number_is_used)
{
    TempFolder downloads;
    downloads.write("report.pdf", "a");
    downloads.write("report (2).pdf", "b");
    // The lowest free number is used, so (1) is chosen even though (2) already exists.
    auto target = folders::write_new_download(downloads.path(), "report.pdf", "new");
    ASSERT_FALSE(target.is_error());
    EXPECT_EQ(target.value(), downloads / "report (1).pdf");
}

TEST(Downloads, names_that_name_the_folder_itself_get_a_numbered_name_inside_it)
{
    TempFolder root;
    auto downloads = root.make_folder("Downloads");
    for (const char* name : { ".", ".." }) {
        SCOPED_TRACE(name);
        // "." and ".." would name the folder or its parent, so each ends up as a numbered regular
        // file inside Downloads.
        auto target = folders::write_new_download(downloads, name, "x");
        ASSERT_FALSE(target.is_error()) << target.error().message();
        EXPECT_EQ(target.value().parent_path(), downloads);
        EXPECT_TRUE(std::filesystem::is_regular_file(target.value()));
    }
    // Only Downloads is in root, so nothing was written beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), {}), 1); // nothing beside Downloads
}

TEST(Downloads, taken_names_include_folders_and_links)
{
    TempFolder downloads;
    downloads.make_folder("README");
    std::filesystem::create_symlink(downloads / "README", downloads / "README (1)");
    // A folder and a symlink both count as taken, so the first free number is 2, and the result
    // reports it.
    auto target = folders::unique_download_path(downloads.path(), "README");
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->path, downloads / "README (2)");
    EXPECT_EQ(target->number, 2);
}

TEST(Downloads, when_all_999_numbers_are_taken_the_download_is_refused)
{
    TempFolder downloads;
    downloads.write("report.pdf", "keep");
    for (int n = 1; n <= 999; ++n)
        downloads.write(folders::numbered_download_name("report.pdf", n), "keep");
    // With the plain name and all 999 numbered names taken there is no free path, and the write
    // fails without touching any existing file; the count stays at 1000.
    EXPECT_FALSE(folders::unique_download_path(downloads.path(), "report.pdf").has_value());

    auto target = folders::write_new_download(downloads.path(), "report.pdf", "new");
    ASSERT_TRUE(target.is_error());
    EXPECT_EQ(target.error().message(), "Could not write " + (downloads / "report.pdf").string() + ": that name and all 999 numbered names are taken.");
    EXPECT_EQ(read_file(downloads / "report.pdf"), "keep");
    EXPECT_EQ(read_file(downloads / "report (999).pdf"), "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()), {}), 1000);
}

namespace {

// Another download takes the chosen name between the free-name query and the create.
// Another writer creates the name just before the download claims it.
struct RacingLink {
    static inline int races_left = 0;
    // When races_left is positive, this creates the target exclusively with other content just
    // before the real link, so the link finds the name taken.
    static int link(const char* from, const char* to)
    {
        if (races_left > 0) {
            --races_left;
            int other = ::open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
            ::write(other, "theirs", 6);
            ::close(other);
        }
        return ::link(from, to);
    }
};

} // namespace

TEST(Downloads, a_name_taken_meanwhile_is_never_overwritten)
{
    TempFolder downloads;
    fs::SystemCalls calls = fs::real_system_calls();
    calls.link = RacingLink::link;
    // Two races take report.pdf and report (1).pdf. The download must land at report (2).pdf with
    // both others unchanged, and the count of 3 shows nothing else was left in the folder.
    RacingLink::races_left = 2;
    // The replacement calls stay installed only while seam is alive, so later tests use the real
    // ones.
    fs::ScopedSystemCalls seam(calls);

    auto target = folders::write_new_download(downloads.path(), "report.pdf", "mine");
    ASSERT_FALSE(target.is_error()) << target.error().message();
    EXPECT_EQ(target.value(), downloads / "report (2).pdf");
    EXPECT_EQ(read_file(downloads / "report.pdf"), "theirs");
    EXPECT_EQ(read_file(downloads / "report (1).pdf"), "theirs");
    EXPECT_EQ(read_file(downloads / "report (2).pdf"), "mine");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path()), {}), 3);
}

TEST(Downloads, write_and_folder_failures_read_as_their_texts)
{
    TempFolder root;
    auto long_name = std::string(300, 'n') + ".pdf";
    // A 304-byte name exceeds the file system limit; the OS error text follows the target path.
    auto too_long = folders::write_new_download(root.path(), long_name, "x");
    ASSERT_TRUE(too_long.is_error());
    EXPECT_EQ(too_long.error().message(), "Could not write " + (root / long_name).string() + ": File name too long (os error 36)");

    root.write("blocker", "a file where the folder should be");
    auto blocked = folders::create_download_folder(root / "blocker" / "Downloads");
    ASSERT_TRUE(blocked.is_error());
    EXPECT_EQ(blocked.error().message(), "Could not create Downloads folder: Not a directory (os error 20)");

    // Missing parents are created too, and a folder that already exists is not an error.
    EXPECT_FALSE(folders::create_download_folder(root / "a" / "b" / "Downloads").is_error());
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "Downloads"));
    EXPECT_FALSE(folders::create_download_folder(root / "a" / "b" / "Downloads").is_error()); // already there is fine
}
