#include "core/path_names.h"

#include "core/utf8.h"

namespace lumivane {

std::string path_text(const std::filesystem::path& path)
{
    return utf8::make_valid(path.native());
}

std::vector<std::string_view> path_components(std::string_view path)
{
    std::vector<std::string_view> components;
    if (path.starts_with('/'))
        components.push_back(path.substr(0, 1));
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view component = path.substr(start, end - start);
        bool leading = start == 0;
        if (!component.empty() && (component != "." || leading))
            components.push_back(component);
        start = end + 1;
    }
    return components;
}

std::optional<std::string> file_name_text(const std::filesystem::path& path)
{
    auto components = path_components(path.native());
    if (components.empty())
        return std::nullopt;
    std::string_view last = components.back();
    if (last == "/" || last == "." || last == "..")
        return std::nullopt;
    return utf8::make_valid(last);
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    return path_components(a.native()) == path_components(b.native());
}

} // namespace lumivane
