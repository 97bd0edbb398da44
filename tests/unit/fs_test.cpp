/*
 * Tests fs::replace_file and fs::create_new_file on real temporary folders. Failures are injected
 * by copying real_system_calls, swapping write or link, and installing the copy with
 * ScopedSystemCalls for the rest of the scope. FailingWrites keeps its budget and error in static
 * fields, so each test sets both before installing it. replace_file must set the given mode on a
 * new file, keep an existing file's mode, fit a temporary beside a 255-byte name, report a missing
 * folder, and leave the old file whole and no temporary on a failed write; create_new_file must
 * never overwrite and must remove a partial file.
 */
#include "core/fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <cstring>
#include <sys/stat.h>

using namespace lumivane;
namespace stdfs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/lumivane-fs-XXXXXX";
        // mkdtemp fills in the six X's in place, so the pattern must be a writable array.
        m_path = mkdtemp(pattern);
    }
    ~TempFolder() { stdfs::remove_all(m_path); }
    const stdfs::path& path() const { return m_path; }

private:
    stdfs::path m_path;
};

std::string read(const stdfs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t entries_in(const stdfs::path& folder)
{
    // Used to show that no temporary file is left beside the target.
    return static_cast<size_t>(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator()));
}

// Lets the first `budget` bytes through, then fails every write with `failure`.
struct FailingWrites {
    static inline size_t budget = 0;
    static inline int failure = ENOSPC;
    static ssize_t write(int fd, const void* data, size_t size)
    {
        // Once the budget is spent, every write fails with the chosen errno.
        if (budget == 0) {
            errno = failure;
            return -1;
        }
        // A write larger than the rest of the budget becomes a short write: with a budget of 3 and
        // 100000 bytes, the first call writes 3 and the next fails.
        size_t allowed = std::min(size, budget);
        budget -= allowed;
        return ::write(fd, data, allowed);
    }
};

} // namespace

TEST(ReplaceFile, writes_new_files_and_replaces_old_ones_keeping_their_mode)
{
    TempFolder folder;
    auto target = folder.path() / "doc.pdf";
    // The mode given applies to the newly created file.
    ASSERT_FALSE(fs::replace_file(target, "first", 0600).is_error());
    EXPECT_EQ(read(target), "first");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Changed after creation, so a replace with no mode must keep 0640 rather than apply a
    // default.
    chmod(target.c_str(), 0640);
    ASSERT_FALSE(fs::replace_file(target, "second, longer").is_error());
    EXPECT_EQ(read(target), "second, longer");
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(entries_in(folder.path()), 1u); // no temporary file left
}

TEST(ReplaceFile, a_failed_write_keeps_the_old_file_whole)
{
    // Two different errno values, so the error's number and text are shown to come from the
    // failure itself.
    const int failures[] = { ENOSPC, EIO };
    for (int failure : failures) {
        SCOPED_TRACE(failure);
        TempFolder folder;
        auto target = folder.path() / "folders.json";
        ASSERT_FALSE(fs::replace_file(target, "old content").is_error());

        fs::SystemCalls calls = fs::real_system_calls();
        calls.write = FailingWrites::write;
        FailingWrites::budget = 3;
        FailingWrites::failure = failure;
        fs::ScopedSystemCalls seam(calls);

        auto result = fs::replace_file(target, std::string(100000, 'x'));
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().os_error(), failure);
        // The message is strerror's text followed by " (os error N)".
        EXPECT_EQ(result.error().message(), std::string(strerror(failure)) + " (os error " + std::to_string(failure) + ")");
        EXPECT_EQ(read(target), "old content");
        EXPECT_EQ(entries_in(folder.path()), 1u);
    }
}

// The file system allows 255 bytes in a name; the temporary file must fit beside any
// name the target may have.
TEST(ReplaceFile, a_name_as_long_as_the_file_system_allows_is_written)
{
    std::string cjk;
    for (int i = 0; i < 83; ++i)
        cjk += "\u6587"; // three bytes each
    // 83 three-byte characters plus ".pdf" make 253 bytes, and 251 plus 4 make 255, the file
    // system's limit.
    const std::string names[] = { cjk + ".pdf", std::string(251, 'n') + ".pdf" };
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        TempFolder folder;
        auto target = folder.path() / name;
        ASSERT_FALSE(fs::replace_file(target, "first").is_error());
        // The second call replaces an existing file at that length, so its temporary must fit
        // beside it.
        auto again = fs::replace_file(target, "second");
        ASSERT_FALSE(again.is_error()) << again.error().message();
        EXPECT_EQ(read(target), "second");
        EXPECT_EQ(entries_in(folder.path()), 1u);
    }
}

TEST(ReplaceFile, a_missing_folder_is_reported)
{
    TempFolder folder;
    // The parent folder "gone" does not exist, which gives ENOENT.
    auto result = fs::replace_file(folder.path() / "gone" / "x.json", "{}");
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().os_error(), ENOENT);
}

TEST(CreateNewFile, never_overwrites_and_cleans_up_after_a_failure)
{
    TempFolder folder;
    auto target = folder.path() / "report.pdf";
    ASSERT_FALSE(fs::create_new_file(target, "mine").is_error());

    // The existing file is refused with EEXIST and keeps its content.
    auto again = fs::create_new_file(target, "theirs");
    ASSERT_TRUE(again.is_error());
    EXPECT_EQ(again.error().os_error(), EEXIST);
    EXPECT_EQ(read(target), "mine");

    fs::SystemCalls calls = fs::real_system_calls();
    calls.write = FailingWrites::write;
    // Only 10 of 5000 bytes get through, so the partial big.pdf must be removed.
    FailingWrites::budget = 10;
    FailingWrites::failure = ENOSPC;
    fs::ScopedSystemCalls seam(calls);
    auto partial = fs::create_new_file(folder.path() / "big.pdf", std::string(5000, 'y'));
    ASSERT_TRUE(partial.is_error());
    EXPECT_FALSE(stdfs::exists(folder.path() / "big.pdf"));
}

TEST(CreateNewFile, a_file_system_without_hard_links_still_gets_the_file_once)
{
    TempFolder folder;
    fs::SystemCalls calls = fs::real_system_calls();
    // Every hard link fails with EPERM; the file must still be created once, and a second create
    // still refused with EEXIST.
    calls.link = [](const char*, const char*) {
        errno = EPERM;
        return -1;
    };
    fs::ScopedSystemCalls seam(calls);
    auto target = folder.path() / "report.pdf";
    ASSERT_FALSE(fs::create_new_file(target, "mine").is_error());
    EXPECT_EQ(read(target), "mine");
    EXPECT_EQ(fs::create_new_file(target, "theirs").error().os_error(), EEXIST);
    EXPECT_EQ(read(target), "mine");
    EXPECT_EQ(entries_in(folder.path()), 1u);
}
