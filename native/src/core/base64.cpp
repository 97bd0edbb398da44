#include "core/base64.h"

#include <array>

namespace lumivane {

namespace {

constexpr std::uint8_t NOT_BASE64 = 0xff;

constexpr std::array<std::uint8_t, 256> SEXTETS = [] {
    std::array<std::uint8_t, 256> table {};
    table.fill(NOT_BASE64);
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::uint8_t>(i);
    return table;
}();

std::uint8_t sextet(char c)
{
    return SEXTETS[static_cast<unsigned char>(c)];
}

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    const size_t full_groups = text.size() / 4 - (padding ? 1 : 0);

    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 - padding);
    const char* in = text.data();
    std::uint8_t* out = bytes.data();
    // Any character outside the alphabet sets the table's high bits, so one test per group.
    for (size_t group = 0; group < full_groups; ++group, in += 4, out += 3) {
        unsigned a = sextet(in[0]), b = sextet(in[1]), c = sextet(in[2]), d = sextet(in[3]);
        if ((a | b | c | d) & 0xc0)
            return std::nullopt;
        unsigned word = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<std::uint8_t>(word >> 16);
        out[1] = static_cast<std::uint8_t>(word >> 8);
        out[2] = static_cast<std::uint8_t>(word);
    }
    if (padding == 0)
        return bytes;

    // The last group: two or three characters of the alphabet, then the padding.
    unsigned a = sextet(in[0]), b = sextet(in[1]), c = padding == 1 ? sextet(in[2]) : 0;
    if ((a | b | c) & 0xc0)
        return std::nullopt;
    unsigned word = a << 18 | b << 12 | c << 6;
    if (padding == 2 ? (word & 0xffff) != 0 : (word & 0xff) != 0)
        return std::nullopt;
    out[0] = static_cast<std::uint8_t>(word >> 16);
    if (padding == 1)
        out[1] = static_cast<std::uint8_t>(word >> 8);
    return bytes;
}

} // namespace lumivane
