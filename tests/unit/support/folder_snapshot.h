#pragma once

// Every regular file below a folder with its bytes, keyed by the path relative to it: the
// before-and-after picture a test compares to show that nothing was lost or left behind.

#include <filesystem>
#include <map>
#include <string>

namespace lumivane::test_support {

using FolderSnapshot = std::map<std::string, std::string>;

// Empty when the folder cannot be read (missing, or a file stands at its path).
FolderSnapshot snapshot_of(const std::filesystem::path& folder);

} // namespace lumivane::test_support
