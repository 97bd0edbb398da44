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

// The path as text that keeps every byte, for a page to hand back: each byte that is not
// part of well-formed UTF-8 is written as NUL followed by its two lower-case hexadecimal
// digits ("caf\xE9.pdf" becomes "caf\0e9.pdf"); everything else is kept as it is. No path
// holds a NUL, so the form cannot be mistaken for a path that is valid UTF-8, which is its
// own exact text.
std::string exact_path_text(const std::filesystem::path& path);

// The path an exact text names: its escapes decoded, any other text taken as it is. Nothing
// when a NUL is not followed by two hexadecimal digits, or stands for a NUL.
std::optional<std::filesystem::path> path_from_exact_text(std::string_view text);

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
