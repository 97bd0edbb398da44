#include "folders/library_listing.h"

#include "core/path_names.h"
#include "core/system_error.h"
#include "core/unicode_case.h"
#include "core/utf8.h"
#include "runtime/logging.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <sys/stat.h>

namespace lumivane::folders {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

bool is_ascii_pdf(std::string_view extension)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return extension.size() == 3 && lower(extension[0]) == 'p' && lower(extension[1]) == 'd' && lower(extension[2]) == 'f';
}

std::string folder_name(const std::string& folder_text)
{
    auto name = file_name_text(folder_text);
    return name ? *name : folder_text;
}

// Metadata of one entry: whether it is a regular file once links are followed, and the
// size of the entry itself (for a link, the link's own record, not its target's).
struct EntryInfo {
    bool regular_file { false };
    std::uint64_t size { 0 };
};

std::optional<EntryInfo> query_entry(int folder_fd, const dirent& entry)
{
    struct stat followed {};
    if (::fstatat(folder_fd, entry.d_name, &followed, 0) != 0)
        return std::nullopt;
    EntryInfo info { S_ISREG(followed.st_mode), static_cast<std::uint64_t>(followed.st_size) };
    if (info.regular_file && (entry.d_type == DT_LNK || entry.d_type == DT_UNKNOWN)) {
        struct stat own {};
        if (::fstatat(folder_fd, entry.d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        info.size = static_cast<std::uint64_t>(own.st_size);
    }
    return info;
}

// The path's exact text for the page to hand back, where its plain text lost bytes.
std::optional<std::string> exact_text_if_lossy(const std::string& path)
{
    if (utf8::is_valid(path))
        return std::nullopt;
    return exact_path_text(path);
}

} // namespace

bool has_pdf_extension(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    auto extension = name.substr(dot + 1);
    return utf8::is_valid(extension) && is_ascii_pdf(extension);
}

LibraryFolder list_folder_pdfs(const std::filesystem::path& folder)
{
    LibraryFolder result;
    result.path = path_text(folder);
    result.name = folder_name(result.path);
    result.exact_path = exact_text_if_lossy(folder.native());

    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) {
        log::warn(log::FOLDERS, "[folders] cannot read {}: {}", result.path, system_error_text(errno));
        result.missing = true;
        return result;
    }

    const std::string& stored = folder.native();
    std::string prefix = stored.ends_with('/') ? stored : stored + "/";
    int folder_fd = ::dirfd(dir.get());
    // The listing gives names only here, so each entry costs one metadata query; the name
    // test comes first because it is free and both tests must pass.
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !has_pdf_extension(name))
            continue;
        auto info = query_entry(folder_fd, *entry);
        if (!info || !info->regular_file)
            continue;
        std::string full = prefix + entry->d_name;
        // The name follows a "/" in the path, so a well-formed path has a well-formed name.
        if (utf8::is_valid(full)) {
            result.files.push_back(LibraryFile { std::move(full), std::string(name), info->size });
            continue;
        }
        result.files.push_back(LibraryFile { utf8::make_valid(full), utf8::make_valid(name), info->size, exact_path_text(full) });
    }
    sort_library_files(result.files);
    return result;
}

void sort_library_files(std::vector<LibraryFile>& files)
{
    // The files' places are sorted by their keys, the earlier place first among equal keys
    // (a stable order), and each file is then moved once, into its place.
    std::vector<std::string> keys;
    keys.reserve(files.size());
    for (const auto& file : files)
        keys.push_back(unicode::to_lower(file.name));
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t { 0 });
    // std::string compares as unsigned bytes, a prefix first: UTF-8 byte order.
    std::sort(order.begin(), order.end(), [&keys](size_t a, size_t b) {
        int compared = keys[a].compare(keys[b]);
        return compared < 0 || (compared == 0 && a < b);
    });
    std::vector<LibraryFile> sorted;
    sorted.reserve(files.size());
    for (size_t place : order)
        sorted.push_back(std::move(files[place]));
    files = std::move(sorted);
}

} // namespace lumivane::folders
