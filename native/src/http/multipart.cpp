/*
 * Builds a multipart/form-data body as an ordered list of pieces without copying part contents.
 * Each add_file call stores one prebuilt head (boundary line, Content-Disposition and
 * Content-Type) next to the moved-in content. pieces() lays out heads and contents in order and
 * ends with the closing delimiter, and size() adds those pieces up. The pieces are views and
 * pointers into the form, so the form must stay alive and unchanged while they are used.
 */
#include "http/multipart.h"

#include <fmt/format.h>
#include <sodium.h>

namespace lumivane::http {

namespace {

// Sixteen random bytes from libsodium become 32 lowercase hex digits, so the boundary needs no
// quoting in the Content-Type parameter.
std::string random_boundary()
{
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    std::string text;
    for (unsigned char byte : bytes)
        text += fmt::format("{:02x}", byte);
    return text;
}

// Field names and file names go into a quoted string. RFC 7578 allows UTF-8 there as it
// is; the quote and line breaks are percent-escaped as HTML forms escape them, so that no
// name can end the quoted string or the header line.
std::string quoted_name(std::string_view name)
{
    // Example: the name a"b becomes "a%22b", quotes included; every other byte, UTF-8 among them,
    // passes unchanged.
    std::string out = "\"";
    for (char c : name) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

} // namespace

MultipartForm::MultipartForm()
    : MultipartForm(random_boundary())
{
}

// m_boundary is declared before m_closing, so it is already set when the closing line is built
// from it; with boundary "xyz" that line is "--xyz--\r\n".
MultipartForm::MultipartForm(std::string boundary)
    : m_boundary(std::move(boundary))
    , m_closing(fmt::format("--{}--\r\n", m_boundary))
{
}

void MultipartForm::add_file(std::string_view field_name, std::string_view file_name, std::string_view content_type, std::string content)
{
    add_part(field_name, file_name, content_type, std::move(content));
}

void MultipartForm::add_file(std::string_view field_name, std::string_view file_name, std::string_view content_type, FileBytes content)
{
    add_part(field_name, file_name, content_type, std::move(content));
}

void MultipartForm::add_file(std::string_view field_name, std::string_view file_name, std::string_view content_type, CheckedFile content)
{
    add_part(field_name, file_name, content_type, std::move(content));
}

void MultipartForm::add_part(std::string_view field_name, std::string_view file_name, std::string_view content_type, std::variant<std::string, FileBytes, CheckedFile> content)
{
    // Every part but the first starts after the previous content's line break.
    std::string head = m_parts.empty() ? "" : "\r\n";
    // The content type goes in unescaped, and the blank line ends the part's headers, so the
    // content follows it directly.
    head += fmt::format("--{}\r\nContent-Disposition: form-data; name={}; filename={}\r\nContent-Type: {}\r\n\r\n",
        m_boundary, quoted_name(field_name), quoted_name(file_name), content_type);
    m_parts.push_back({ std::move(head), std::move(content) });
}

std::string MultipartForm::content_type() const
{
    return fmt::format("multipart/form-data; boundary={}", m_boundary);
}

std::vector<BodyPiece> MultipartForm::pieces() const
{
    std::vector<BodyPiece> pieces;
    for (const auto& part : m_parts) {
        pieces.push_back({ part.head });
        // Each content becomes one piece: text and file bytes as views into the form, a
        // CheckedFile as a pointer with no bytes, read as it is sent.
        if (auto* text = std::get_if<std::string>(&part.content))
            pieces.push_back({ *text });
        else if (auto* bytes = std::get_if<FileBytes>(&part.content))
            pieces.push_back({ bytes->view() });
        else
            pieces.push_back({ {}, &std::get<CheckedFile>(part.content) });
    }
    // With parts, a line break ends the last content before the closing delimiter; an empty form's
    // body is the closing delimiter alone.
    pieces.push_back({ m_parts.empty() ? std::string_view(m_closing) : std::string_view("\r\n") });
    if (!m_parts.empty())
        pieces.push_back({ m_closing });
    return pieces;
}

std::uint64_t MultipartForm::size() const
{
    std::uint64_t total = 0;
    // The sizes come from building the pieces, so file parts count with the size their CheckedFile
    // reports.
    for (auto piece : pieces())
        total += piece.size();
    return total;
}

} // namespace lumivane::http
