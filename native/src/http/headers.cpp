/*
 * Checks header names and values, and keeps header fields in a vector in insertion order, matching
 * names through names_equal so that case never matters. set is remove followed by append. get
 * returns the first match, and get_all returns every match in order.
 */
#include "http/headers.h"

#include "core/ascii.h"

#include <algorithm>
#include <array>

namespace lumivane::http {

namespace {

bool is_token_char(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Besides letters and digits, only these symbols may appear in a name.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

} // namespace

bool names_equal(std::string_view a, std::string_view b)
{
    return ascii::equals_ignoring_case(a, b);
}

bool is_valid_header_name(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

bool is_valid_header_value(std::string_view value)
{
    // Every value of every request is checked: a byte table, and one test at the end
    // rather than one for every byte.
    static constexpr std::array<unsigned char, 256> REFUSED = [] {
        std::array<unsigned char, 256> refused {};
        for (int byte = 0; byte < 256; ++byte)
            refused[byte] = byte != 0x09 && (byte < 0x20 || byte == 0x7F);
        return refused;
    }();
    // The OR gathers every table entry, so one refused byte anywhere leaves it non-zero; an empty
    // value passes.
    unsigned char any_refused = 0;
    for (char c : value)
        any_refused |= REFUSED[static_cast<unsigned char>(c)];
    return any_refused == 0;
}

Headers::Headers(std::initializer_list<Header> entries)
    : m_entries(entries)
{
}

Headers::Headers(std::vector<Header> entries)
    : m_entries(std::move(entries))
{
}

void Headers::append(std::string name, std::string value)
{
    m_entries.push_back({ std::move(name), std::move(value) });
}

void Headers::set(std::string name, std::string value)
{
    // remove must read name before append moves from it; the other order would remove using a
    // moved-from string.
    remove(name);
    append(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name)
{
    std::erase_if(m_entries, [&](const Header& header) { return names_equal(header.name, name); });
}

// The returned views point into the stored strings and stay valid only while the entries are
// unchanged.
std::optional<std::string_view> Headers::get(std::string_view name) const
{
    for (const auto& header : m_entries) {
        if (names_equal(header.name, name))
            return header.value;
    }
    return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const
{
    std::vector<std::string_view> values;
    for (const auto& header : m_entries) {
        if (names_equal(header.name, name))
            values.push_back(header.value);
    }
    return values;
}

} // namespace lumivane::http
