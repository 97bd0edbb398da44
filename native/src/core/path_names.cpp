/*
 * Turns paths into text and components without touching the disk. path_text is for display and may
 * lose bytes. exact_path_text and path_from_exact_text form a round trip in which each stray byte
 * travels as a NUL and two hexadecimal digits. path_components splits on "/", and file_name_text
 * and same_folder both build on its result.
 */
#include "core/path_names.h"

#include "core/utf8.h"

namespace lumivane {

std::string path_text(const std::filesystem::path& path)
{
    return utf8::make_valid(path.native());
}

std::string exact_path_text(const std::filesystem::path& path)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string_view bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        // A zero length means the first byte starts no well-formed sequence, so only that byte is
        // escaped and the scan resumes right after it; byte 0xE9 becomes NUL, 'e', '9'.
        size_t length = utf8::well_formed_length(bytes);
        if (length > 0) {
            text.append(bytes.substr(0, length));
        } else {
            auto byte = static_cast<unsigned char>(bytes.front());
            length = 1;
            text += '\0';
            text += HEX[byte >> 4];
            text += HEX[byte & 0x0F];
        }
        bytes.remove_prefix(length);
    }
    return text;
}

std::optional<std::filesystem::path> path_from_exact_text(std::string_view text)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\0') {
            bytes += text[i];
            continue;
        }
        // A digit past the end of the text counts as -1, so a NUL in the last two places of the
        // text fails as a bad digit does.
        int high = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? digit(text[i + 2]) : -1;
        // A NUL never belongs to a path, not even written as an escape.
        if (high < 0 || low < 0 || high + low == 0)
            return std::nullopt;
        // For "e9", 14 * 16 + 9 gives 233, that is byte 0xE9; i then skips both digits.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return std::filesystem::path(std::move(bytes));
}

std::vector<std::string_view> path_components(std::string_view path)
{
    std::vector<std::string_view> components;
    // The root is kept as its own "/" component; the empty text in front of that slash is dropped
    // by the split below.
    if (path.starts_with('/'))
        components.push_back(path.substr(0, 1));
    size_t start = 0;
    // The "<=" lets the text after the last separator be read; "a//b/" yields "a" and "b", as
    // empty components are skipped.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view component = path.substr(start, end - start);
        // "./x" keeps "." and gives ".", "x"; "x/./y" drops it and gives "x", "y".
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
