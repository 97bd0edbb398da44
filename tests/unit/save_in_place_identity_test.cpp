// A save in place writes the document the bound path leads to, only that file, and the file
// stays what it was: its attributes, its ACL, its other names, the link that leads to it.

#include "core/fs.h"
#include "folders/save_in_place.h"

#include "support/failing_writes.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;

namespace {


size_t entries_in(const path& folder)
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

std::optional<std::string> attribute(const path& file, const char* name)
{
    std::string value(4096, '\0');
    ssize_t size = ::getxattr(file.c_str(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    value.resize(static_cast<size_t>(size));
    return value;
}

// A POSIX ACL in the kernel's xattr form: owner rw, the user `reader` r, group r, mask r,
// others nothing.
std::string acl_granting_read_to(uid_t reader)
{
    auto entry = [](uint16_t tag, uint16_t permissions, uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &permissions, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    constexpr uint32_t NO_ID = 0xffffffff;
    std::string acl("\x02\x00\x00\x00", 4);
    acl += entry(0x01, 6, NO_ID); // the owner
    acl += entry(0x02, 4, reader);
    acl += entry(0x04, 4, NO_ID); // the owning group
    acl += entry(0x10, 4, NO_ID); // the mask
    acl += entry(0x20, 0, NO_ID); // others
    return acl;
}

// Sets the attribute, or answers why the file system would not.
std::optional<std::string> set_attribute(const path& file, const char* name, const std::string& value)
{
    if (::setxattr(file.c_str(), name, value.data(), value.size(), 0) == 0)
        return std::nullopt;
    return std::string(std::strerror(errno));
}

// The fault hook between resolving the bound path and opening it: the first time the
// document itself is opened (not a new file beside it), something else is put at its name
// first, as a folder's owner could do at that moment. Optionally the folder refuses new
// files, so that the save must write into the file itself; then the swap waits for the
// open that writes.
// Whether anything opened `file` since the watch began, by whatever name: the kernel queues
// the event within the open itself, so it is there once the open has returned.
class OpenWatch {
public:
    explicit OpenWatch(const path& file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watching = ::inotify_add_watch(m_fd, file.c_str(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool watching() const { return m_watching; }
    bool opened() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
    bool m_watching { false };
};

struct Swap {
    static inline path target;
    static inline path replacement; // renamed over the target
    static inline bool refuse_new_files = false;
    static inline bool done = false;

    static int open(const char* file, int flags, mode_t mode)
    {
        if (flags & O_CREAT) {
            if (refuse_new_files) {
                errno = EACCES;
                return -1;
            }
        } else if (!done && target == file && (!refuse_new_files || (flags & O_ACCMODE) != O_RDONLY)) {
            done = true;
            std::filesystem::rename(replacement, target);
        }
        return ::open(file, flags, mode);
    }
};

} // namespace

TEST(SaveInPlaceIdentity, the_replaced_file_keeps_its_extended_attributes_and_its_acl)
{
    TempFolder folder;
    auto file = folder.write("report.pdf", "old");
    ::chmod(file.c_str(), 0640);
    if (auto refused = set_attribute(file, "user.lumivane.note", "reviewed"))
        GTEST_SKIP() << "the temporary folder's file system holds no user attributes: " << *refused;
    auto acl = acl_granting_read_to(NOBODY);
    if (auto refused = set_attribute(file, "system.posix_acl_access", acl))
        GTEST_SKIP() << "the temporary folder's file system holds no ACLs: " << *refused;
    auto acl_as_stored = attribute(file, "system.posix_acl_access");

    LogCapture log("info");
    WrittenFiles written;
    ASSERT_FALSE(folders::write_in_place(written, file, "new").is_error());
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(attribute(file, "user.lumivane.note"), "reviewed");
    EXPECT_EQ(attribute(file, "system.posix_acl_access"), acl_as_stored);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(entries_in(folder.path()), 1u);
}

TEST(SaveInPlaceIdentity, an_attribute_the_user_may_not_set_is_named_in_a_warn_line)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file a security attribute needs root";
    TempFolder folder;
    auto file = folder.write("report.pdf", "old");
    if (auto refused = set_attribute(file, "security.lumivane", "label"))
        GTEST_SKIP() << "the temporary folder's file system holds no security attributes: " << *refused;
    ASSERT_EQ(::chown(file.c_str(), NOBODY, NOBODY), 0);

    int status = run_unprivileged(folder.path(), [&] {
        LogCapture log("warn");
        WrittenFiles written;
        if (folders::write_in_place(written, file, "new").is_error())
            return 1;
        if (read_file(file) != "new")
            return 2;
        auto expected = "[mirror] could not carry security.lumivane over to the new " + file.string()
            + ": Operation not permitted (os error 1)";
        return log.messages() == std::vector<std::string> { expected } ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

// A folder the user may add files to, holding a file of someone else's that the user may
// write: the new file is the user's own, and the warn line says so.
TEST(SaveInPlaceIdentity, an_owner_that_cannot_be_given_is_named_in_a_warn_line)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting up a file of another owner needs root";
    TempFolder folder;
    auto file = folder.write("report.pdf", "old");
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    ::chmod(file.c_str(), 0666);

    int status = run_unprivileged(folder.path(), [&] {
        LogCapture log("warn");
        WrittenFiles written;
        if (folders::write_in_place(written, file, "new").is_error())
            return 1;
        auto refused = ": Operation not permitted (os error 1)";
        auto expected = std::vector<std::string> {
            "[mirror] could not carry the owner over to the new " + file.string() + refused,
            "[mirror] could not carry the group over to the new " + file.string() + refused,
        };
        return log.messages() == expected ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(file), "new");
}

TEST(SaveInPlaceIdentity, every_name_of_a_hard_linked_file_gets_the_new_content)
{
    TempFolder folder;
    auto file = folder.write("report.pdf", "the old document, longer than the new");
    auto other_name = folder / "Backup of report.pdf";
    std::filesystem::create_hard_link(file, other_name);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    WrittenFiles written;
    ASSERT_FALSE(folders::write_in_place(written, file, "new").is_error());
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(read_file(other_name), "new");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(entries_in(folder.path()), 2u); // the safety copy is gone
}

TEST(SaveInPlaceIdentity, a_hard_linked_file_that_fails_part_way_keeps_the_complete_copy_beside_it)
{
    TempFolder folder;
    auto file = folder.write("report.pdf", "old");
    std::filesystem::create_hard_link(file, folder / "other.pdf");
    auto content = random_bytes(10000);
    Result<void> result;
    {
        // The copy takes 10000 bytes; the rewrite of the document fails after 100 more.
        FailingWrites failing_device(10100, EIO);
        WrittenFiles written;
        result = folders::write_in_place(written, file, content);
    }
    ASSERT_TRUE(result.is_error());
    EXPECT_TRUE(result.error().message().starts_with("Input/output error (os error 5). The complete new content is kept in "))
        << result.error().message();
    std::optional<path> copy;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string().starts_with(".lumivane-"))
            copy = entry.path();
    }
    ASSERT_TRUE(copy);
    EXPECT_EQ(read_file(*copy), content);
    EXPECT_NE(result.error().message().find(copy->string()), std::string::npos);
}

TEST(SaveInPlaceIdentity, a_file_swapped_between_resolving_and_opening_is_refused)
{
    struct Case {
        const char* name;
        bool folder_refuses_new_files;
        bool swap_in_a_link; // else another regular file
    };
    const Case cases[] = {
        { "a link, replaced through a new file", false, true },
        { "another file, replaced through a new file", false, false },
        { "a link, written in place as the folder refuses new files", true, true },
        { "another file, written in place as the folder refuses new files", true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto file = folder.write("report.pdf", "the user's document");
        auto victim = folder.write("victim/.bashrc", "someone else's file");
        Swap::target = file;
        Swap::replacement = folder / "swapped-in";
        Swap::refuse_new_files = c.folder_refuses_new_files;
        Swap::done = false;
        if (c.swap_in_a_link)
            std::filesystem::create_symlink(victim, Swap::replacement);
        else
            write_file(Swap::replacement, "a planted file");

        fs::SystemCalls calls = fs::real_system_calls();
        calls.open = Swap::open;
        Result<void> result;
        WrittenFiles written;
        OpenWatch victim_opened(victim);
        ASSERT_TRUE(victim_opened.watching());
        {
            fs::ScopedSystemCalls seam(calls);
            result = folders::write_in_place(written, file, "%PDF new");
        }
        EXPECT_TRUE(Swap::done);
        // The link in the document's place is not followed, not even to be opened.
        EXPECT_FALSE(victim_opened.opened());
        ASSERT_TRUE(result.is_error());
        EXPECT_EQ(result.error().message(), "Not saved: " + file.string() + " was replaced by another file while it was being saved.");
        EXPECT_EQ(read_file(victim), "someone else's file");
        if (!c.swap_in_a_link) {
            EXPECT_EQ(read_file(file), "a planted file");
        }
        EXPECT_TRUE(written.admit(file).is_error());
    }
}

TEST(SaveInPlaceIdentity, a_link_to_a_missing_file_creates_the_file_and_stays_a_link)
{
    struct Case {
        const char* name;
        bool relative;
    };
    for (const Case c : { Case { "absolute", false }, Case { "relative", true } }) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.make_folder("real");
        auto target = folder / "real" / "report.pdf";
        auto link = folder / "report.pdf";
        std::filesystem::create_symlink(c.relative ? path("real/report.pdf") : target, link);

        WrittenFiles written;
        ASSERT_FALSE(folders::write_in_place(written, link, "%PDF").is_error());
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(read_file(target), "%PDF");
        EXPECT_FALSE(written.admit(link).is_error());
    }
}
