/*
 * String-level path operations that never touch the file system: basename, dirname and extname
 * work on the last component once trailing slashes are dropped, and join and resolve finish
 * through normalize's lexical normalization.
 */
#include "app/path_operations.h"

#include <filesystem>

namespace lumivane::paths {

namespace {

std::string_view without_trailing_slashes(std::string_view path)
{
    // A lone "/" is kept, so "///" becomes the root rather than empty.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

std::string_view last_component(std::string_view path)
{
    path = without_trailing_slashes(path);
    if (path == "/")
        return {};
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string basename(std::string_view path, std::optional<std::string_view> extension)
{
    std::string_view name = last_component(path);
    // The extension is removed only from a longer name: basename("/a/.txt", ".txt") stays ".txt".
    if (extension && !extension->empty() && name.size() > extension->size() && name.ends_with(*extension))
        name.remove_suffix(extension->size());
    return std::string(name);
}

std::string dirname(std::string_view path)
{
    path = without_trailing_slashes(path);
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // Slashes before the last component go too, so "/a//b" gives "/a"; a parent that empties out
    // is the root, so "/b" gives "/".
    std::string_view parent = without_trailing_slashes(path.substr(0, slash));
    return parent.empty() ? "/" : std::string(parent);
}

std::string extname(std::string_view path)
{
    std::string_view name = last_component(path);
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".bashrc" gives "". The result has no
    // dot: "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1));
}

bool is_absolute(std::string_view path)
{
    return path.starts_with('/');
}

std::string normalize(std::string_view path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    return normal.empty() ? "." : normal;
}

std::string join(const std::vector<std::string>& parts)
{
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory)
{
    std::vector<std::string> taken;
    // Walks from the right and stops at the first absolute part, dropping everything before it:
    // ["/a", "/b", "c"] gives "/b/c".
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (part->empty())
            continue;
        taken.insert(taken.begin(), *part);
        if (is_absolute(*part))
            break;
    }
    // Without an absolute part, the working directory leads.
    if (taken.empty() || !is_absolute(taken.front()))
        taken.insert(taken.begin(), std::string(working_directory));
    return std::string(without_trailing_slashes(join(taken)));
}

} // namespace lumivane::paths
