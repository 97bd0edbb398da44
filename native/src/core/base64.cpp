#include "core/base64.h"

#include <algorithm>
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

// The number of bytes a text of whole groups stands for.
size_t decoded_size(std::string_view text)
{
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    return text.size() / 4 * 3 - padding;
}

// Decodes a text of whole groups into `out`, which has room for decoded_size(text) bytes.
bool decode_groups_into(std::string_view text, std::uint8_t* out)
{
    size_t padding = text.size() / 4 * 3 - decoded_size(text);
    const size_t full_groups = text.size() / 4 - (padding ? 1 : 0);
    const char* in = text.data();
    // Any character outside the alphabet sets the table's high bits, so one test per group.
    for (size_t group = 0; group < full_groups; ++group, in += 4, out += 3) {
        unsigned a = sextet(in[0]), b = sextet(in[1]), c = sextet(in[2]), d = sextet(in[3]);
        if ((a | b | c | d) & 0xc0)
            return false;
        unsigned word = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<std::uint8_t>(word >> 16);
        out[1] = static_cast<std::uint8_t>(word >> 8);
        out[2] = static_cast<std::uint8_t>(word);
    }
    if (padding == 0)
        return true;

    // The last group: two or three characters of the alphabet, then the padding.
    unsigned a = sextet(in[0]), b = sextet(in[1]), c = padding == 1 ? sextet(in[2]) : 0;
    if ((a | b | c) & 0xc0)
        return false;
    unsigned word = a << 18 | b << 12 | c << 6;
    if (padding == 2 ? (word & 0xffff) != 0 : (word & 0xff) != 0)
        return false;
    out[0] = static_cast<std::uint8_t>(word >> 16);
    if (padding == 1)
        out[1] = static_cast<std::uint8_t>(word >> 8);
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(decoded_size(text));
    if (!decode_groups_into(text, bytes.data()))
        return std::nullopt;
    return bytes;
}

void Base64Decoder::append(std::string_view piece)
{
    if (m_failed)
        return;
    // First the group that the last piece left unfinished.
    if (!m_carry.empty()) {
        size_t taken = std::min(piece.size(), 4 - m_carry.size());
        m_carry.append(piece.substr(0, taken));
        piece.remove_prefix(taken);
        if (m_carry.size() < 4)
            return;
        decode_groups(m_carry);
        m_carry.clear();
    }
    size_t whole = piece.size() - piece.size() % 4;
    decode_groups(piece.substr(0, whole));
    if (!m_failed)
        m_carry.assign(piece.substr(whole));
}

void Base64Decoder::decode_groups(std::string_view groups)
{
    if (groups.empty() || m_failed)
        return;
    // Padding ends the text: a group after it would not decode in the joined text either.
    if (m_padded) {
        m_failed = true;
        return;
    }
    size_t at = m_bytes.size();
    m_bytes.resize(at + decoded_size(groups));
    m_failed = !decode_groups_into(groups, m_bytes.data() + at);
    m_padded = groups.back() == '=';
}

std::optional<std::vector<std::uint8_t>> Base64Decoder::finish() &&
{
    if (m_failed || !m_carry.empty())
        return std::nullopt;
    return std::move(m_bytes);
}

} // namespace lumivane
