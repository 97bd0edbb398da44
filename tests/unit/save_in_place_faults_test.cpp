// A save in place on a real file system that runs out of space, whose name is a mount point,
// or whose name another program swaps at the worst moment: the old document survives a full
// disk, a bind-mounted document is saved, and a file swapped in is never destroyed.

#include "core/fs.h"
#include "folders/save_in_place.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace lumivane;
using namespace lumivane::test_support;
using std::filesystem::path;

namespace {

constexpr size_t KIB = 1024;

// A small tmpfs of its own over a folder, unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(const path& folder)
        : m_folder(folder)
    {
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
        if (!m_mounted)
            m_refusal = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const std::string& refusal() const { return m_refusal; }

    // Fills the disk until exactly `free` bytes are left.
    void leave_free(size_t free) const
    {
        struct statvfs info {};
        ASSERT_EQ(::statvfs(m_folder.c_str(), &info), 0);
        size_t available = info.f_bavail * info.f_frsize;
        ASSERT_GE(available, free);
        write_file(m_folder / ".filler", std::string(available - free, 'f'));
        ASSERT_EQ(::statvfs(m_folder.c_str(), &info), 0);
        ASSERT_EQ(info.f_bavail * info.f_frsize, free);
    }

private:
    path m_folder;
    bool m_mounted { false };
    std::string m_refusal;
};

// The seam for the cases: the folder refuses new files (the temporary file and the copy),
// and the file system keeps no reservations.
struct Refusals {
    static inline bool new_files = false;
    static inline bool reservations = false;

    static int open(const char* file, int flags, mode_t mode)
    {
        if (new_files && (flags & O_CREAT)) {
            errno = EACCES;
            return -1;
        }
        return ::open(file, flags, mode);
    }
    static int reserve(int fd, off_t offset, off_t length)
    {
        if (reservations) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return fs::real_system_calls().reserve(fd, offset, length);
    }
};

} // namespace

TEST(SaveInPlaceFaults, a_full_disk_during_a_rewrite_in_place_keeps_the_old_document)
{
    struct Case {
        const char* name;
        bool hard_linked; // else a folder that refuses new files
        bool reservations_refused;
        size_t free;
    };
    // The old document takes 16 KiB, the new one 40 KiB. A hard-linked document first gets
    // its complete copy beside it (40 KiB), which leaves too little for the rewrite.
    const Case cases[] = {
        { "a hard-linked document", true, false, 48 * KIB },
        { "a folder that refuses new files", false, false, 16 * KIB },
        { "a hard-linked document on a file system without reservations", true, true, 48 * KIB },
        { "a folder that refuses new files, on a file system without reservations", false, true, 16 * KIB },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        SmallDisk disk(folder.path());
        if (!disk.mounted())
            GTEST_SKIP() << "mounting a small tmpfs was refused: " << disk.refusal();
        auto old_content = random_bytes(16 * KIB);
        auto file = folder.write("report.pdf", old_content);
        auto other_name = folder / "copy of report.pdf";
        if (c.hard_linked)
            std::filesystem::create_hard_link(file, other_name);
        disk.leave_free(c.free);

        fs::SystemCalls calls = fs::real_system_calls();
        calls.open = Refusals::open;
        calls.reserve = Refusals::reserve;
        Refusals::new_files = !c.hard_linked;
        Refusals::reservations = c.reservations_refused;
        Result<void> saved;
        {
            fs::ScopedSystemCalls seam(calls);
            WrittenFiles written;
            saved = folders::write_in_place(written, file, random_bytes(40 * KIB));
        }
        ASSERT_TRUE(saved.is_error());
        EXPECT_EQ(saved.error().message(), "No space left on device (os error 28)");
        EXPECT_TRUE(read_file(file) == old_content);
        if (c.hard_linked) {
            EXPECT_TRUE(read_file(other_name) == old_content);
        }
        // Nothing was overwritten, so no copy is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), c.hard_linked ? 3 : 2);
    }
}

namespace {

// Another program puts its own file at the document's name at one moment of the save, as
// the folder's owner could: when the save makes its new file, when it flushes it, right
// before it puts it in place, or right after.
enum class SwapAt { Create, Flush, Replace, AfterReplace };

struct Swapper {
    static inline path target;
    static inline path planted;
    static inline SwapAt at = SwapAt::Create;
    static inline bool done = false;

    static void swap_now(SwapAt moment)
    {
        if (!done && at == moment) {
            done = true;
            std::filesystem::rename(planted, target);
        }
    }
    static int open(const char* file, int flags, mode_t mode)
    {
        if (flags & O_CREAT)
            swap_now(SwapAt::Create);
        return ::open(file, flags, mode);
    }
    static int fsync(int fd)
    {
        swap_now(SwapAt::Flush);
        return ::fsync(fd);
    }
    static int rename(const char* from, const char* to)
    {
        if (target == to)
            swap_now(SwapAt::Replace);
        int renamed = ::rename(from, to);
        if (renamed == 0 && target == to)
            swap_now(SwapAt::AfterReplace);
        return renamed;
    }
    static int exchange(const char* first, const char* second)
    {
        if (target == second)
            swap_now(SwapAt::Replace);
        int exchanged = fs::real_system_calls().exchange(first, second);
        if (exchanged == 0 && target == second)
            swap_now(SwapAt::AfterReplace);
        return exchanged;
    }
};

} // namespace

TEST(SaveInPlaceFaults, a_file_swapped_in_at_any_moment_of_the_replace_is_never_destroyed)
{
    TempFolder folder;
    auto file = folder / "report.pdf";
    fs::SystemCalls calls = fs::real_system_calls();
    calls.open = Swapper::open;
    calls.fsync = Swapper::fsync;
    calls.rename = Swapper::rename;
    calls.exchange = Swapper::exchange;
    const SwapAt moments[] = { SwapAt::Create, SwapAt::Flush, SwapAt::Replace, SwapAt::AfterReplace };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto moment = moments[round % 4];
        write_file(file, "the user's document");
        auto planted_content = "someone else's file, round " + std::to_string(round);
        Swapper::target = file;
        Swapper::planted = folder.write("planted", planted_content);
        Swapper::at = moment;
        Swapper::done = false;

        Result<void> saved;
        {
            fs::ScopedSystemCalls seam(calls);
            WrittenFiles written;
            saved = folders::write_in_place(written, file, "%PDF new");
        }
        ASSERT_TRUE(Swapper::done);
        // The planted file is at the name, whole, whenever it came.
        ASSERT_EQ(read_file(file), planted_content);
        if (moment == SwapAt::AfterReplace) {
            ASSERT_FALSE(saved.is_error()) << saved.error().message();
        } else {
            ASSERT_TRUE(saved.is_error());
            ASSERT_EQ(saved.error().message(), "Not saved: " + file.string() + " was replaced by another file while it was being saved.");
        }
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1); // nothing left beside it
    }
}

TEST(SaveInPlaceFaults, a_document_mounted_over_its_name_is_saved_into_the_file_itself)
{
    TempFolder folder;
    auto source = folder.write("elsewhere/report.pdf", "the old document");
    auto file = folder.write("Docs/report.pdf", "what lies under the mount");
    if (::mount(source.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount was refused: " << std::strerror(errno);
    WrittenFiles written;
    auto saved = folders::write_in_place(written, file, "%PDF new");
    ::umount2(file.c_str(), MNT_DETACH);
    ASSERT_FALSE(saved.is_error()) << saved.error().message();
    EXPECT_EQ(read_file(source), "%PDF new");
    EXPECT_EQ(read_file(file), "what lies under the mount");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "Docs"), {}), 1); // the copy is gone
}
