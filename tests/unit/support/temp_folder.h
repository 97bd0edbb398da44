#pragma once

// A fresh folder under /tmp, removed with everything in it when the object goes away.

#include <filesystem>
#include <string>

namespace lumivane::test_support {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "lumivane-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The whole content of a file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);

} // namespace lumivane::test_support
