#pragma once

// A fresh folder under /tmp, removed with everything in it when the object goes away.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumivane::test_support {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "lumivane-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes a file below the folder (parents created) and answers its path.
    std::filesystem::path write(std::string_view relative, std::string_view content) const;
    std::filesystem::path make_folder(std::string_view relative) const;

private:
    std::filesystem::path m_path;
};

// The whole content of a file as bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& bytes);
// Bytes of every value, the same for the same size.
std::string random_bytes(size_t size);

} // namespace lumivane::test_support
