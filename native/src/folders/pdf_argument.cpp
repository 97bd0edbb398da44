/*
 * Scans launch arguments, skipping the program path, for the first one whose repaired, lower-cased
 * text ends in ".pdf" and that stat finds.
 */
#include "folders/pdf_argument.h"

#include "core/unicode_case.h"
#include "core/utf8.h"

#include <sys/stat.h>

namespace lumivane::folders {

namespace {

bool names_pdf(const std::string& argument)
{
    // Arguments of the first launch are bytes; only the test sees the repaired text.
    std::string lower = unicode::to_lower(utf8::make_valid(argument));
    // The length is measured after lower-casing; more than three bytes rejects a bare ".pdf" while
    // "a.pdf" passes.
    return lower.size() > 3 && lower.ends_with(".pdf");
}

bool exists_following_links(const std::string& argument)
{
    // c_str would end at an embedded NUL and test a shorter path, so such an argument is refused.
    if (argument.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(argument.c_str(), &info) == 0;
}

} // namespace

std::optional<std::filesystem::path> find_pdf_arg(const std::vector<std::string>& arguments)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (names_pdf(argument) && exists_following_links(argument))
            return std::filesystem::path(argument);
    }
    return std::nullopt;
}

} // namespace lumivane::folders
