#include "core/file_bytes.h"
#include "support/pipe_writer.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

using namespace lumivane;
using test_support::TempFolder;
using test_support::random_bytes;
using test_support::write_file;

TEST(FileBytes, reads_every_size_whole_and_in_order)
{
    TempFolder folder;
    // The large sizes are split between several readers, with a short last stretch.
    for (size_t size : std::initializer_list<size_t> { 0, 1, 4095, 4097, (9u << 20) + 3, (33u << 20) + 7 }) {
        SCOPED_TRACE(size);
        auto file = folder / "file.pdf";
        auto content = random_bytes(size);
        write_file(file, content);
        auto bytes = read_file_bytes(file);
        ASSERT_FALSE(bytes.is_error()) << bytes.error().message();
        ASSERT_EQ(bytes.value().size(), size);
        EXPECT_TRUE(bytes.value().view() == content);
    }
}

TEST(FileBytes, failures_have_the_system_text)
{
    TempFolder folder;
    auto missing = read_file_bytes(folder / "missing.pdf");
    ASSERT_TRUE(missing.is_error());
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    auto folder_itself = read_file_bytes(folder.path());
    ASSERT_TRUE(folder_itself.is_error());
    EXPECT_EQ(folder_itself.error().message(), folder.path().string() + " is not a regular file");
}

TEST(FileBytes, a_file_that_reports_no_size_is_read_to_its_end)
{
    // /proc files claim a size of 0 and still have content.
    auto status = read_file_bytes("/proc/self/status");
    ASSERT_FALSE(status.is_error()) << status.error().message();
    EXPECT_TRUE(status.value().view().starts_with("Name:"));
    EXPECT_NE(status.value().view().find("VmRSS:"), std::string_view::npos);
}

// A pipe by its name is refused (special_files_test); one the caller opened itself is read
// front to back.
TEST(FileBytes, an_open_pipe_is_read_front_to_back)
{
    TempFolder folder;
    // More than the first buffer holds, so the buffer grows as the bytes arrive: within
    // small buffers, and past the size from which a buffer is a mapping of its own.
    for (size_t size : std::initializer_list<size_t> { 300000, (5u << 20) + 1 }) {
        SCOPED_TRACE(size);
        auto content = random_bytes(size);
        test_support::PipeWriter pipe(folder / "pipe", content);
        int fd = ::open(pipe.path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto bytes = read_file_bytes(fd);
        ::close(fd);
        pipe.join();
        ASSERT_FALSE(bytes.is_error()) << bytes.error().message();
        EXPECT_TRUE(bytes.value().view() == content);
    }
}
