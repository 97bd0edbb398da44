#include "core/percent_encoding.h"

namespace lumivane {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_unreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
        || c == '~';
}

} // namespace

std::string percent_decode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    // The text between two "%" is copied whole.
    size_t at = 0;
    for (;;) {
        size_t percent = text.find('%', at);
        if (percent == std::string_view::npos)
            break;
        bytes.append(text.data() + at, percent - at);
        bool escape = percent + 2 < text.size() && hex_value(text[percent + 1]) >= 0 && hex_value(text[percent + 2]) >= 0;
        if (escape) {
            bytes += static_cast<char>(hex_value(text[percent + 1]) * 16 + hex_value(text[percent + 2]));
            at = percent + 3;
        } else {
            bytes += '%';
            at = percent + 1;
        }
    }
    bytes.append(text.data() + at, text.size() - at);
    return bytes;
}

std::string percent_encode_segment(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    // "." and ".." would be dot-segments, which a URL's path resolution removes.
    bool dot_segment = text == "." || text == "..";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        if (is_unreserved(c) && !dot_segment) {
            encoded += c;
            continue;
        }
        auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += HEX[byte >> 4];
        encoded += HEX[byte & 0xF];
    }
    return encoded;
}

} // namespace lumivane
