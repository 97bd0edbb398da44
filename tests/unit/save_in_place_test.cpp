/*
 * Exercises folders::local_file_for_uuid and folders::write_in_place on a real temporary folder. A
 * successful save replaces the content and keeps the mode, owner and group. It follows a link
 * without replacing it and leaves nothing beside the file, and only then does WrittenFiles admit
 * the path. A failed save keeps the old document and records nothing. Cases that need files of
 * other owners skip unless run as root, and saves that must meet permission checks run through
 * run_unprivileged.
 */
#include "folders/save_in_place.h"

#include "support/failing_writes.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;

namespace {

// Each test builds its own AppState over an empty FolderStore, so the uploads one test remembers
// are not seen by another.
std::shared_ptr<AppState> fresh_state()
{
    return std::make_shared<AppState>(nullptr, std::make_shared<FolderStore>());
}

// A second group of the unprivileged user, besides its own.
constexpr gid_t SHARED_GROUP = 65533;

} // namespace

TEST(SaveInPlace, local_file_for_uuid_answers_the_bound_file_name)
{
    auto state = fresh_state();
    remember_upload(*state, "u-report", "/home/ada/Docs/report.pdf");
    remember_upload(*state, "u-folder", "/home/ada/Docs/");
    remember_upload(*state, "u-root", "/");
    remember_upload(*state, "u-relative", "scans/Scan.PDF");
    struct Case {
        const char* uuid;
        std::optional<std::string> name;
    };
    // The uuid is matched exactly, so U-REPORT misses. The name is the last component of the
    // remembered path: a trailing slash still gives Docs, a relative path gives Scan.PDF with its
    // case kept, and / has no name at all.
    const Case cases[] = {
        { "u-report", "report.pdf" },
        { "U-REPORT", std::nullopt },
        { "unknown", std::nullopt },
        { "u-folder", "Docs" },
        { "u-root", std::nullopt },
        { "u-relative", "Scan.PDF" },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.uuid);
        EXPECT_EQ(folders::local_file_for_uuid(*state, test_case.uuid), test_case.name);
    }
}

TEST(SaveInPlace, replaces_the_content_keeps_the_mode_and_records_the_file)
{
    TempFolder folder;
    auto file = folder.write("report.pdf", "old content, longer than the new");
    ::chmod(file.c_str(), 0640);
    WrittenFiles written;
    // Before any save the file is not admitted, so the later admit shows that the save itself
    // recorded it.
    EXPECT_TRUE(written.admit(file).is_error());

    ASSERT_FALSE(folders::write_in_place(written, file, "new").is_error());
    EXPECT_EQ(read_file(file), "new");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_FALSE(written.admit(file).is_error());
    // A single entry means no temporary file or copy is left beside the document.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(SaveInPlace, a_deleted_file_is_created_again_but_not_its_folder)
{
    TempFolder folder;
    WrittenFiles written;
    ASSERT_FALSE(folders::write_in_place(written, folder / "again.pdf", "%PDF").is_error());
    EXPECT_EQ(read_file(folder / "again.pdf"), "%PDF");

    // Only the file is created again. A missing folder fails with ENOENT's text and is not made
    // either.
    auto missing = folders::write_in_place(written, folder / "gone" / "a.pdf", "%PDF");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(folder / "gone"));
}

TEST(SaveInPlace, a_failed_write_keeps_the_old_document_whole)
{
    TempFolder folder;
    auto file = folder.write("report.pdf", "the user's document");
    WrittenFiles written;
    Result<void> result;
    {
        // Writes fail with EIO once 100 bytes have gone through, well short of the 100000 to
        // write. The block ends the fault before the file is read back.
        FailingWrites failing_device(100, EIO);
        result = folders::write_in_place(written, file, std::string(100000, 'x'));
    }
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().message(), "Input/output error (os error 5)");
    EXPECT_EQ(read_file(file), "the user's document");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    EXPECT_TRUE(written.admit(file).is_error()); // nothing was written, nothing recorded
}

TEST(SaveInPlace, a_link_is_followed_and_stays_a_link)
{
    TempFolder folder;
    auto real = folder.write("real/report.pdf", "old");
    auto link = folder / "report.pdf";
    std::filesystem::create_symlink(real, link);
    WrittenFiles written;
    ASSERT_FALSE(folders::write_in_place(written, link, "new").is_error());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_FALSE(written.admit(link).is_error());
    // Both the link and the file it leads to are recorded.
    EXPECT_FALSE(written.admit(real).is_error());
}

TEST(SaveInPlace, a_read_only_file_refuses_the_save)
{
    TempFolder folder;
    // As root, the 0444 mode would not stop the write, so the save runs unprivileged. The file is
    // made inside the lambda, so it belongs to that user. Each failed check returns its own
    // nonzero code, which becomes the status checked below.
    int status = run_unprivileged(folder.path(), [&] {
        auto file = folder.write("locked.pdf", "keep me");
        ::chmod(file.c_str(), 0444);
        WrittenFiles written;
        auto result = folders::write_in_place(written, file, "overwrite");
        if (!result.is_error())
            return 1;
        if (result.error().message() != "Permission denied (os error 13)")
            return 2;
        return read_file(file) == "keep me" ? 0 : 3;
    }, { SHARED_GROUP });
    EXPECT_EQ(status, 0);
}

// A folder the user may not add files to: a read-only one, or a shared one with the sticky
// bit whose file belongs to someone else. The file itself is writable, so it is written in
// place.
TEST(SaveInPlace, a_writable_file_in_a_folder_that_refuses_new_files_is_written_in_place)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting up files of another owner needs root";
    struct Case {
        const char* folder;
        mode_t folder_mode;
        uid_t file_owner;
        mode_t file_mode;
    };
    // read-only is a 0755 folder made as root holding a 0644 file of NOBODY. shared is a sticky
    // 01777 folder whose 0666 file of root's may be written but, by the sticky bit, not renamed
    // over by another user.
    const Case cases[] = {
        { "read-only", 0755, NOBODY, 0644 },
        { "shared", 01777, 0, 0666 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TempFolder folder;
        auto shared = folder.make_folder(c.folder);
        ::chmod(shared.c_str(), c.folder_mode);
        auto file = folder.write(std::string(c.folder) + "/report.pdf", "the old document, longer");
        ::chown(file.c_str(), c.file_owner, c.file_owner);
        ::chmod(file.c_str(), c.file_mode);
        int status = run_unprivileged(folder.path(), [&] {
            WrittenFiles written;
            auto result = folders::write_in_place(written, file, "new");
            if (result.is_error())
                return 1;
            if (read_file(file) != "new")
                return 2;
            return written.admit(file).is_error() ? 3 : 0;
        }, { SHARED_GROUP });
        EXPECT_EQ(status, 0);
        // A single entry shows that no temporary file was made. The unchanged owner and mode below
        // show that the same file was written into.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.file_owner);
        EXPECT_EQ(info.st_mode & 0777, c.file_mode);
    }
}

TEST(SaveInPlace, the_replaced_file_keeps_its_group)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file another group needs root";
    TempFolder folder;
    auto file = folder.write("report.pdf", "old");
    ::chown(file.c_str(), NOBODY, SHARED_GROUP);
    ::chmod(file.c_str(), 0660);
    int status = run_unprivileged(folder.path(), [&] {
        WrittenFiles written;
        return folders::write_in_place(written, file, "new").is_error() ? 1 : 0;
    }, { SHARED_GROUP });
    // The file had owner NOBODY, group SHARED_GROUP and mode 0660 before the save, and all three
    // must still hold after it.
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(file), "new");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, NOBODY);
    EXPECT_EQ(info.st_gid, SHARED_GROUP);
    EXPECT_EQ(info.st_mode & 0777, 0660u);
}
