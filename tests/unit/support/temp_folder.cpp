/*
 * Creates uniquely named folders under the system temporary directory and removes them with their
 * contents on destruction. It also offers small file helpers for tests: whole-file read and write,
 * and seeded pseudo-random bytes.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lumivane::test_support {

TempFolder::TempFolder(const std::string& prefix)
{
    // mkdtemp replaces the trailing six X characters in place, so pattern becomes the created
    // folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("could not create a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // A test may have made the folder unwritable; open it up again so it can be removed.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    // Errors are ignored, so the destructor never throws when the folder is already gone.
    std::filesystem::remove_all(m_path, ignored);
}

std::filesystem::path TempFolder::write(std::string_view relative, std::string_view content) const
{
    auto file = m_path / relative;
    // For a name without a parent, such as "a.pdf", this is the folder itself, which already
    // exists.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
}

std::filesystem::path TempFolder::make_folder(std::string_view relative) const
{
    auto folder = m_path / relative;
    std::filesystem::create_directories(folder);
    return folder;
}

std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string random_bytes(size_t size)
{
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

} // namespace lumivane::test_support
