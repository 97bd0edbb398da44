#include "core/percent_encoding.h"

#include <array>
#include <cstring>

namespace lumivane {

namespace {

// Byte tables rather than chains of comparisons: both are consulted for every byte.
constexpr std::array<signed char, 256> HEX_VALUES = [] {
    std::array<signed char, 256> values {};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit)
        values['0' + digit] = static_cast<signed char>(digit);
    for (int letter = 0; letter < 6; ++letter) {
        values['a' + letter] = static_cast<signed char>(10 + letter);
        values['A' + letter] = static_cast<signed char>(10 + letter);
    }
    return values;
}();

constexpr std::array<bool, 256> UNRESERVED = [] {
    std::array<bool, 256> unreserved {};
    for (int c = 0; c < 256; ++c)
        unreserved[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~';
    return unreserved;
}();

int hex_value(char c)
{
    return HEX_VALUES[static_cast<unsigned char>(c)];
}

} // namespace

std::string percent_decode(std::string_view text)
{
    // Written in place (the result is never longer than the text) and cut to the length it
    // took; the text between two "%" is copied whole.
    std::string bytes(text.size(), '\0');
    char* out = bytes.data();
    size_t at = 0;
    while (at < text.size()) {
        size_t percent = text.find('%', at);
        size_t run = (percent == std::string_view::npos ? text.size() : percent) - at;
        std::memcpy(out, text.data() + at, run);
        out += run;
        at += run;
        if (percent == std::string_view::npos)
            break;
        int high = percent + 2 < text.size() ? hex_value(text[percent + 1]) : -1;
        int low = high >= 0 ? hex_value(text[percent + 2]) : -1;
        if (low >= 0) {
            *out++ = static_cast<char>(high * 16 + low);
            at += 3;
        } else {
            *out++ = '%';
            at += 1;
        }
    }
    bytes.resize(static_cast<size_t>(out - bytes.data()));
    return bytes;
}

std::string percent_encode_segment(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    // "." and ".." would be dot-segments, which a URL's path resolution removes.
    bool dot_segment = text == "." || text == "..";
    // Written in place at the longest length the text can take, then cut to the length
    // it took, rather than grown byte by byte.
    std::string encoded(text.size() * 3, '\0');
    char* out = encoded.data();
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (UNRESERVED[byte] && !dot_segment) {
            *out++ = c;
            continue;
        }
        *out++ = '%';
        *out++ = HEX[byte >> 4];
        *out++ = HEX[byte & 0xF];
    }
    encoded.resize(static_cast<size_t>(out - encoded.data()));
    return encoded;
}

} // namespace lumivane
