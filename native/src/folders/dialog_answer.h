#pragma once

// What a file dialog's answer names on disk. A dialog answers a local path, or, for an item
// the platform can only name by a URI, that URI; only a file URL for this machine names a
// local path.

#include <filesystem>
#include <optional>
#include <string_view>

namespace lumivane::folders {

// The path of a "file:" URL (RFC 8089): "file:///a/b", "file://localhost/a/b" or
// "file:/a/b", percent-decoded, without query and fragment. Nothing for another scheme, a
// remote host, a relative path or an encoded NUL.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

// The local path a dialog answered: a path as it is, a URI through file_url_to_path;
// nothing for an empty answer or a URI that names no local file.
std::optional<std::filesystem::path> dialog_answer_path(const std::filesystem::path& answer);

} // namespace lumivane::folders
