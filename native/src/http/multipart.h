#pragma once

// A multipart/form-data body (RFC 7578). Part contents are moved in and never copied:
// the encoded body is handed to the transfer as a list of pieces, the small part heads
// and boundaries between the contents themselves, so a large file is held only once, or
// not at all where it is read from the disk as it is sent.

#include "core/file_bytes.h"
#include "core/file_for_sending.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumivane::http {

// One stretch of an encoded body: bytes in memory, or a whole file read as it is sent.
struct BodyPiece {
    std::string_view bytes;
    const CheckedFile* file { nullptr };

    std::uint64_t size() const { return file ? file->size() : bytes.size(); }
};

class MultipartForm {
public:
    // A random boundary.
    MultipartForm();
    explicit MultipartForm(std::string boundary);

    void add_file(std::string_view field_name, std::string_view file_name, std::string_view content_type, std::string content);
    void add_file(std::string_view field_name, std::string_view file_name, std::string_view content_type, FileBytes content);
    void add_file(std::string_view field_name, std::string_view file_name, std::string_view content_type, CheckedFile content);

    const std::string& boundary() const { return m_boundary; }
    // "multipart/form-data; boundary=..."
    std::string content_type() const;

    // The encoded body in order; the pieces point into this form.
    std::vector<BodyPiece> pieces() const;
    std::uint64_t size() const;

private:
    struct Part {
        std::string head; // boundary line and part headers, up to the blank line
        std::variant<std::string, FileBytes, CheckedFile> content;
    };

    void add_part(std::string_view field_name, std::string_view file_name, std::string_view content_type, std::variant<std::string, FileBytes, CheckedFile> content);

    std::string m_boundary;
    std::vector<Part> m_parts;
    std::string m_closing;
};

} // namespace lumivane::http
