/*
 * Turns a file dialog's answer into a local path: an answer that begins with "/" or has no URI
 * scheme is taken as a path, and anything with a scheme goes through file_url_to_path, which
 * accepts only file URLs for this machine. has_uri_scheme chooses the branch by the RFC 3986
 * scheme grammar.
 */
#include "folders/dialog_answer.h"

#include "core/ascii.h"
#include "core/percent_encoding.h"

#include <string>

namespace lumivane::folders {

namespace {

// RFC 3986, section 3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
bool has_uri_scheme(std::string_view text)
{
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !is_alpha(text[0]))
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        // The first ":" after only scheme characters ends the scheme: "file:/a" has one, "a b:c"
        // does not because of the space.
        if (c == ':')
            return true;
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    // Text without any ":" is not a URI.
    return false;
}

} // namespace

// RFC 8089, section 2 and appendix E.2 (the "file:/path" form without an authority).
std::optional<std::filesystem::path> file_url_to_path(std::string_view url)
{
    constexpr std::string_view scheme = "file:";
    if (!ascii::starts_with_ignoring_case(url, scheme))
        return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !ascii::equals_ignoring_case(host, "localhost"))
            return std::nullopt; // a network path: no such thing on this platform
        if (slash == std::string_view::npos)
            return std::nullopt;
        rest = rest.substr(slash);
    }
    if (!rest.starts_with("/"))
        return std::nullopt;

    std::string decoded = percent_decode(rest);
    // Decoding can turn "%00" into a NUL, which no path can hold.
    if (decoded.find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(std::move(decoded));
}

std::optional<std::filesystem::path> dialog_answer_path(const std::filesystem::path& answer)
{
    const std::string& text = answer.native();
    if (text.empty())
        return std::nullopt;
    // Checking for a leading "/" first keeps an absolute path such as "/a:b" a path.
    if (text.front() != '/' && has_uri_scheme(text))
        return file_url_to_path(text);
    return answer;
}

} // namespace lumivane::folders
