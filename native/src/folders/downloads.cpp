/*
 * Chooses and writes a download's file: the proposed name loses its separators, candidates "name",
 * "name (1).ext" and so on are tried in order inside the folder, and the file is created
 * exclusively so an existing file is not overwritten. unique_download_path only tests for
 * existence; write_new_download pairs it with the exclusive create and restarts the search past a
 * number lost to another writer.
 */
#include "folders/downloads.h"

#include "core/document_files.h"
#include "core/path_names.h"
#include "core/system_error.h"
#include "core/utf8.h"

#include <fmt/format.h>

#include <cerrno>
#include <sys/stat.h>

namespace lumivane::folders {

namespace {

bool exists_following_links(const std::filesystem::path& path)
{
    struct stat info {};
    // A stat that fails for any reason, not only a missing file, marks the name as free; the
    // exclusive create is what finally decides.
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string sanitize_download_name(std::string_view proposed)
{
    std::string name;
    name.reserve(proposed.size());
    for (char c : proposed) {
        // Dropping separators keeps the result a single name directly inside the download folder.
        if (c != '\0' && c != '/' && c != '\\' && c != ':')
            name += c;
    }
    // trim needs valid UTF-8, so invalid names are kept as they are; "" and "  " both become
    // "download".
    if (utf8::is_valid(name) && utf8::trim(name).empty())
        return "download";
    return name;
}

std::string numbered_download_name(std::string_view name, int number)
{
    if (number == 0)
        return std::string(name);
    auto dot = name.rfind('.');
    // A dot at position 0 starts a hidden name, not an extension, so the number goes at the end.
    if (dot == std::string_view::npos || dot == 0)
        return fmt::format("{} ({})", name, number);
    return fmt::format("{} ({}).{}", name.substr(0, dot), number, name.substr(dot + 1));
}

Result<std::filesystem::path> downloads_dir(Shell& shell)
{
    if (auto downloads = shell.downloads_dir())
        return *downloads;
    if (auto home = shell.home_dir())
        return *home;
    return Error("the home folder is not known");
}

std::optional<DownloadTarget> unique_download_path(const std::filesystem::path& folder, std::string_view name, int first_number)
{
    for (int number = first_number; number <= MAX_DOWNLOAD_NUMBER; ++number) {
        auto candidate = folder / numbered_download_name(name, number);
        if (!exists_following_links(candidate))
            return DownloadTarget { std::move(candidate), number };
    }
    return std::nullopt;
}

Result<void> create_download_folder(const std::filesystem::path& folder)
{
    std::error_code error;
    // An existing folder is not an error.
    std::filesystem::create_directories(folder, error);
    if (error)
        return Error("Could not create Downloads folder: " + system_error_text(error.value()));
    return {};
}

Result<std::filesystem::path> write_new_download(const std::filesystem::path& folder, std::string_view name, std::string_view bytes)
{
    int first_number = 0;
    // The loop ends when no candidate from `first_number` up to MAX_DOWNLOAD_NUMBER is free.
    while (auto target = unique_download_path(folder, name, first_number)) {
        auto written = fs::create_new_file(target->path, bytes, fs::NEW_DOCUMENT_MODE);
        if (!written.is_error())
            return std::move(target->path);
        // Another writer took the name between the query and the create: try the next one.
        if (written.error().os_error() == EEXIST) {
            // If the plain name was taken at create time, the search resumes at 1, and so on.
            first_number = target->number + 1;
            continue;
        }
        // Any other failure stops at once with that file's error.
        return Error(fmt::format("Could not write {}: {}", path_text(target->path), written.error().message()));
    }
    return Error(fmt::format("Could not write {}: that name and all {} numbered names are taken.",
        path_text(folder / std::string(name)), MAX_DOWNLOAD_NUMBER));
}

} // namespace lumivane::folders
