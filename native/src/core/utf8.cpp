#include "core/utf8.h"

namespace lumivane::utf8 {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one well-formed sequence at the start of text (RFC 3629, table 3-7 of Unicode).
// Answers the code point and its length, or a length of zero with the length of the
// maximal ill-formed prefix in `bad` when the bytes there are not well formed.
struct Decoded {
    char32_t code_point { 0 };
    size_t length { 0 };
    size_t bad { 0 };
};

Decoded decode_one(std::string_view text)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return { lead, 1, 0 };

    size_t needed;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return { 0, 0, 1 };
    }

    for (size_t i = 1; i <= needed; ++i) {
        if (i >= text.size())
            return { 0, 0, i };
        unsigned char next = byte(i);
        unsigned char lo = i == 1 ? low : 0x80;
        unsigned char hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi)
            return { 0, 0, i };
        value = (value << 6) | (next & 0x3F);
    }
    return { value, needed + 1, 0 };
}

} // namespace

size_t well_formed_length(std::string_view text)
{
    return text.empty() ? 0 : decode_one(text).length;
}

bool is_valid(std::string_view text)
{
    while (!text.empty()) {
        auto decoded = decode_one(text);
        if (decoded.length == 0)
            return false;
        text.remove_prefix(decoded.length);
    }
    return true;
}

std::string make_valid(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Well-formed stretches are copied whole; `copied` is where the pending one begins.
    size_t copied = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        auto decoded = decode_one(std::string_view(text.data() + at, text.size() - at));
        if (decoded.length != 0) {
            at += decoded.length;
            continue;
        }
        out.append(text.data() + copied, at - copied);
        append(out, REPLACEMENT);
        at += decoded.bad;
        copied = at;
    }
    out.append(text.data() + copied, at - copied);
    return out;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

std::string_view trim(std::string_view text)
{
    // Leading white space.
    while (!text.empty()) {
        auto decoded = decode_one(text);
        if (decoded.length == 0 || !is_white_space(decoded.code_point))
            break;
        text.remove_prefix(decoded.length);
    }
    // Trailing white space: step back to the start of the last code point.
    while (!text.empty()) {
        size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto decoded = decode_one(text.substr(start));
        if (decoded.length == 0 || !is_white_space(decoded.code_point))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

void append(std::string& out, char32_t c)
{
    // Encoded into a small buffer and appended in one step, not byte by byte.
    char bytes[4];
    size_t length;
    if (c < 0x80) {
        bytes[0] = static_cast<char>(c);
        length = 1;
    } else if (c < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        length = 2;
    } else if (c < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        length = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (c >> 18));
        bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
        length = 4;
    }
    out.append(bytes, length);
}

} // namespace lumivane::utf8
