#pragma once

// Where a download from the editor lands: a free name directly inside the Downloads folder,
// never an existing file and never outside that folder.

#include "core/result.h"
#include "window/shell.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumivane::folders {

inline constexpr int MAX_DOWNLOAD_NUMBER = 999;

// The proposed name without NUL, "/", "\" and ":"; "download" when nothing but white space
// is left. Leading and trailing blanks stay.
std::string sanitize_download_name(std::string_view proposed);

// The name numbered n as "stem (n).ext", or "stem (n)" for a name without extension
// ("archive.tar.gz" -> "archive.tar (1).gz", ".hidden" -> ".hidden (1)", "name." ->
// "name (1)."). Number 0 is the plain name.
std::string numbered_download_name(std::string_view name, int number);

// The user's Downloads folder, else the home folder.
Result<std::filesystem::path> downloads_dir(Shell& shell);

struct DownloadTarget {
    std::filesystem::path path;
    int number { 0 }; // 0: the plain name
};

// The first candidate from `first_number` on (the plain name, then 1 to 999) whose metadata
// query fails, links followed; nothing when all of them exist.
std::optional<DownloadTarget> unique_download_path(const std::filesystem::path& folder, std::string_view name, int first_number = 0);

// Creates the folder with its missing parents; the error reads "Could not create Downloads
// folder: {}".
Result<void> create_download_folder(const std::filesystem::path& folder);

// Writes the bytes as a new file under a free name in `folder` and answers its path. The
// file is created exclusively, so a name taken meanwhile moves on to the next number; when
// the plain name and all numbered names are taken the download is refused.
Result<std::filesystem::path> write_new_download(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

} // namespace lumivane::folders
