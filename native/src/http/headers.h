#pragma once

// An ordered list of HTTP header fields. Names keep the case they were written with and
// compare case-insensitively; the order is the order of insertion, which is the order on
// the wire.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::http {

struct Header {
    std::string name;
    std::string value;
};

bool names_equal(std::string_view a, std::string_view b);

// RFC 9110 field-name: one or more token characters.
bool is_valid_header_name(std::string_view name);

// No control character other than horizontal tab: every byte is 0x09, or 0x20 to 0xFF
// except 0x7F. Bytes from 0x80 upward are allowed.
bool is_valid_header_value(std::string_view value);

class Headers {
public:
    Headers() = default;
    Headers(std::initializer_list<Header> entries);
    explicit Headers(std::vector<Header> entries);

    // Adds a field after the others; fields of the same name stay beside it.
    void append(std::string name, std::string value);
    // Removes every field of that name and adds this one at the end.
    void set(std::string name, std::string value);
    void remove(std::string_view name);

    std::optional<std::string_view> get(std::string_view name) const;
    std::vector<std::string_view> get_all(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name).has_value(); }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const Header& operator[](size_t index) const { return m_entries[index]; }

private:
    std::vector<Header> m_entries;
};

} // namespace lumivane::http
