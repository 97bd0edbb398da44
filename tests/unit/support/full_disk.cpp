#include "support/full_disk.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace lumivane::test_support {

std::unique_ptr<FullDisk> FullDisk::mount_over(const std::filesystem::path& folder)
{
    // Sixteen pages: room for a few small files, quick to fill.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
        return nullptr;
    return std::unique_ptr<FullDisk>(new FullDisk(folder));
}

FullDisk::FullDisk(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

FullDisk::~FullDisk()
{
    // Detached, so that a descriptor some failed test left open cannot keep it mounted.
    ::umount2(m_folder.c_str(), MNT_DETACH);
}

bool FullDisk::fill()
{
    auto filler = m_folder / FILLER;
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    int failure = 0;
    while (failure == 0) {
        ssize_t written = ::write(fd, block.data(), block.size());
        if (written < 0 && errno != EINTR)
            failure = errno;
    }
    ::close(fd);
    return failure == ENOSPC;
}

void FullDisk::make_room()
{
    ::unlink((m_folder / FILLER).c_str());
}

} // namespace lumivane::test_support
