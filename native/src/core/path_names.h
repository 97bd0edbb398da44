#pragma once

// Paths as the pages, the log and "folders.json" see them: text, components and the file
// name. Paths are "/"-separated byte strings; wherever one becomes text, bytes that are not
// valid UTF-8 become U+FFFD.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// The path as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The path's components: "/" for a root, "." only when it leads the path, ".." kept as it
// is, every other name as written. Repeated and trailing separators and inner "."
// components leave no component. Nothing is looked up on disk.
std::vector<std::string_view> path_components(std::string_view path);

// The last component when it is an ordinary name (not a root, ".", or ".."), as text.
// "/home/ada/Docs/" has the file name "Docs"; "/" and "/home/.." have none.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// Two folders are the same when their components are equal one by one, letter case
// included; links, ".." and relative paths are not resolved.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace lumivane
