/*
 * Tests read_file_for_sending, which returns either a CheckedFile to be read later by offset or,
 * for a file that reports size 0, a FileBytes held in memory. The helpers read a CheckedFile back
 * in 64 KiB pieces until a read returns 0, set a file's times far in the past, and open a file for
 * writing so that a case can change it. The tests cover sizes around the piece boundary, the
 * system text of failed opens, FILE_CHANGED after the file is shrunk, grown, rewritten or emptied,
 * and a rename over the path, which leaves the checked content readable.
 */
#include "core/file_for_sending.h"
#include "support/pipe_writer.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>

using namespace lumivane;
using test_support::TempFolder;
using test_support::random_bytes;
using test_support::write_file;

namespace {

// 65536 bytes, so sizes of PIECE - 1, PIECE and PIECE + 1 give a last read that is short, exactly
// full, or a single byte.
constexpr size_t PIECE = 64u << 10;


// Reads the whole file back the way a transfer does, one piece after another.
Result<std::string> read_in_pieces(const CheckedFile& file)
{
    std::string out;
    std::string piece(PIECE, '\0');
    for (;;) {
        // The offset is out.size(), so each read resumes where the gathered bytes end; a file of
        // PIECE + 1 bytes takes reads of 65536, 1 and then 0 bytes. TRY leaves the function with
        // the read's error.
        size_t n = TRY(file.read_at(out.size(), piece.data(), piece.size()));
        if (n == 0)
            return out;
        // Only the first n bytes are appended, because the rest of the buffer still holds bytes
        // from the previous read.
        out.append(piece, 0, n);
    }
}

void set_old_times(const std::filesystem::path& file)
{
    // Access and modification times both set to 1000000000 seconds after the epoch; flag 0 follows
    // symlinks.
    const timespec old[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
}

void change(const std::filesystem::path& file, const std::function<void(int)>& how)
{
    // No O_TRUNC, so the content stays as written until the case's function acts on the
    // descriptor.
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    how(fd);
    ::close(fd);
}

} // namespace

TEST(FileForSending, a_regular_file_is_checked_whole_then_read_back_in_pieces)
{
    TempFolder folder;
    for (size_t size : std::initializer_list<size_t> { 1, PIECE - 1, PIECE, PIECE + 1, (3u << 20) + 7 }) {
        SCOPED_TRACE(size);
        auto file = folder / "file.pdf";
        auto content = random_bytes(size);
        write_file(file, content);
        auto ready = read_file_for_sending(file);
        ASSERT_FALSE(ready.is_error()) << ready.error().message();
        // get_if gives null when the variant holds FileBytes, so a wrong alternative fails the
        // assertion instead of throwing.
        auto* checked = std::get_if<CheckedFile>(&ready.value());
        ASSERT_NE(checked, nullptr);
        EXPECT_EQ(checked->size(), size);
        auto back = read_in_pieces(*checked);
        ASSERT_FALSE(back.is_error()) << back.error().message();
        EXPECT_TRUE(back.value() == content);
        // A read at an offset inside the file starts there.
        char byte = 0;
        ASSERT_EQ(checked->read_at(size - 1, &byte, 1).value(), 1u);
        EXPECT_EQ(byte, content.back());
    }
}

TEST(FileForSending, a_file_that_reports_no_size_is_held_in_memory)
{
    TempFolder folder;
    // An empty regular file also reports size 0, so it takes the in-memory path like a /proc file.
    auto empty = read_file_for_sending(folder.write("empty.pdf", ""));
    ASSERT_FALSE(empty.is_error()) << empty.error().message();
    ASSERT_TRUE(std::holds_alternative<FileBytes>(empty.value()));
    EXPECT_EQ(std::get<FileBytes>(empty.value()).size(), 0u);

    // /proc files claim a size of 0 and still have content.
    auto status = read_file_for_sending("/proc/self/status");
    ASSERT_FALSE(status.is_error()) << status.error().message();
    ASSERT_TRUE(std::holds_alternative<FileBytes>(status.value()));
    EXPECT_TRUE(std::get<FileBytes>(status.value()).view().starts_with("Name:"));
}

TEST(FileForSending, failures_have_the_system_text)
{
    TempFolder folder;
    auto file = folder.write("file.pdf", "%PDF");
    struct Case {
        std::filesystem::path path;
        const char* text;
    };
    // A path below a regular file fails with ENOTDIR, and a 300-byte name is past the 255-byte
    // name limit; a null text stands for the message built from the path, which contains the
    // temporary folder's name.
    const Case cases[] = {
        { folder / "missing.pdf", "No such file or directory (os error 2)" },
        { folder.path(), nullptr }, // "{path} is not a regular file"
        { file / "inner.pdf", "Not a directory (os error 20)" },
        { folder / std::string(300, 'n'), "File name too long (os error 36)" },
    };
    for (const auto& c : cases) {
        auto ready = read_file_for_sending(c.path);
        ASSERT_TRUE(ready.is_error()) << c.path;
        EXPECT_EQ(ready.error().message(), c.text ? std::string(c.text) : c.path.string() + " is not a regular file") << c.path;
    }
}

TEST(FileForSending, a_file_that_changes_after_its_check_fails_the_next_read)
{
    struct Case {
        const char* name;
        std::function<void(int)> how;
    };
    // Shrinking to PIECE + 10 keeps the next offset inside the file, so the failure cannot come
    // from a short read; the in-place rewrite leaves the size unchanged, so only the new times
    // differ from those checked.
    const Case cases[] = {
        { "shrunk", [](int fd) { ASSERT_EQ(::ftruncate(fd, PIECE + 10), 0); } },
        { "grown", [](int fd) { ASSERT_EQ(::pwrite(fd, "more", 4, 4 * PIECE), 4); } },
        { "rewritten in place", [](int fd) { ASSERT_EQ(::pwrite(fd, "edit", 4, 3 * PIECE), 4); } },
        { "emptied", [](int fd) { ASSERT_EQ(::ftruncate(fd, 0), 0); } },
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = folder / "file.pdf";
        write_file(file, random_bytes(4 * PIECE));
        // Times from long ago, so that a write now gives the file times it was not checked with.
        set_old_times(file);
        auto ready = read_file_for_sending(file);
        ASSERT_FALSE(ready.is_error()) << ready.error().message();
        auto& checked = std::get<CheckedFile>(ready.value());
        std::string piece(PIECE, '\0');
        // The first piece is read before any change, so the check passes once and the failure
        // belongs to the following read.
        ASSERT_EQ(checked.read_at(0, piece.data(), piece.size()).value(), PIECE);

        change(file, c.how);
        auto next = checked.read_at(PIECE, piece.data(), piece.size());
        ASSERT_TRUE(next.is_error());
        EXPECT_EQ(next.error().message(), FILE_CHANGED);
    }
}

TEST(FileForSending, a_file_replaced_after_its_check_is_still_read_as_it_was_checked)
{
    TempFolder folder;
    auto file = folder / "file.pdf";
    auto content = random_bytes(2 * PIECE + 3);
    write_file(file, content);
    auto ready = read_file_for_sending(file);
    ASSERT_FALSE(ready.is_error()) << ready.error().message();

    // A save that writes a new file and renames it over the old one leaves the old one whole.
    write_file(folder / "new.pdf", "other bytes");
    // The rename replaces the directory entry only; the checked file keeps its original bytes.
    std::filesystem::rename(folder / "new.pdf", file);
    auto back = read_in_pieces(std::get<CheckedFile>(ready.value()));
    ASSERT_FALSE(back.is_error()) << back.error().message();
    EXPECT_TRUE(back.value() == content);
}
