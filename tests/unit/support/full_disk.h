#pragma once

// A real file system that runs out of space: a small tmpfs mounted over a folder. Mounting
// needs root (the tests run as root in the build container); where the system refuses it,
// mount_over() answers nothing and a test falls back to FailingWrites.
//
//   auto disk = FullDisk::mount_over(folder);   // folder now empty, on its own small disk
//   ... write the files that must survive ...
//   disk->fill();                               // not one block left
//   ... the write under test fails with ENOSPC ...
//   disk->make_room();                          // the filler is gone again

#include <filesystem>
#include <memory>

namespace lumivane::test_support {

class FullDisk {
public:
    // Mounts the disk over `folder` (which must exist); nothing when mounting is refused.
    static std::unique_ptr<FullDisk> mount_over(const std::filesystem::path& folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Takes every free block with a filler file; answers false when the disk did not fill.
    bool fill();
    void make_room();
    // The filler's name inside the folder.
    static constexpr const char* FILLER = ".filler";

private:
    explicit FullDisk(std::filesystem::path folder);
    std::filesystem::path m_folder;
};

} // namespace lumivane::test_support
