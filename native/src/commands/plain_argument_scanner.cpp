#include "commands/plain_argument_scanner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace lumivane::commands {

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A cursor over the text. Every reading step answers false where the text leaves the
// plain shape; the caller then gives up on the whole text.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    bool at_end() const { return m_at == m_end; }
    char peek() const { return m_at < m_end ? *m_at : '\0'; }

    void skip_blanks()
    {
        while (m_at < m_end && is_blank(*m_at))
            ++m_at;
    }

    bool take(char c)
    {
        if (at_end() || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // A string token. Plain ASCII without escapes is taken as it is; anything else is
    // decoded by the JSON library, which checks escapes and UTF-8 as the full parser does.
    bool string(std::string& out)
    {
        const char* start = m_at;
        if (!take('"'))
            return false;
        bool plain = true;
        while (m_at < m_end && *m_at != '"') {
            auto byte = static_cast<unsigned char>(*m_at);
            if (byte == '\\') {
                plain = false;
                ++m_at;
            } else if (byte < 0x20 || byte >= 0x80) {
                plain = false;
            }
            if (m_at < m_end)
                ++m_at;
        }
        if (!take('"'))
            return false;
        if (plain) {
            out.assign(start + 1, m_at - 1);
            return true;
        }
        auto decoded = nlohmann::json::parse(start, m_at, nullptr, false);
        if (decoded.is_discarded() || !decoded.is_string())
            return false;
        out = decoded.get<std::string>();
        return true;
    }

    // An array of plain byte numbers: 0, or 1 to 3 digits without a leading zero, at
    // most 255. A fraction, an exponent, a sign or a longer number leaves the shape.
    bool byte_array(std::vector<std::uint8_t>& out)
    {
        if (!take('['))
            return false;
        // Every number but the last is followed by a comma, and the array ends at the
        // first ']' if it is plain: size the vector once.
        const void* close = std::memchr(m_at, ']', static_cast<size_t>(m_end - m_at));
        if (!close)
            return false;
        out.clear();
        out.reserve(static_cast<size_t>(std::count(m_at, static_cast<const char*>(close), ',')) + 1);
        skip_blanks();
        if (take(']'))
            return true;
        for (;;) {
            if (!is_digit(peek()))
                return false;
            unsigned value = static_cast<unsigned>(*m_at++ - '0');
            if (value != 0) {
                for (int more = 0; more < 2 && is_digit(peek()); ++more)
                    value = value * 10 + static_cast<unsigned>(*m_at++ - '0');
            }
            if (value > 255 || is_digit(peek()) || peek() == '.' || peek() == 'e' || peek() == 'E')
                return false;
            out.push_back(static_cast<std::uint8_t>(value));
            if (!take(',')) {
                skip_blanks();
                if (take(']'))
                    return true;
                if (!take(','))
                    return false;
            }
            skip_blanks();
        }
    }

    // Any value, checked whole by the JSON library and thrown away.
    bool skip_value()
    {
        const char* start = m_at;
        if (peek() == '"') {
            std::string ignored;
            return string(ignored);
        }
        if (peek() == '{' || peek() == '[') {
            size_t depth = 0;
            do {
                char c = *m_at;
                if (c == '"') {
                    std::string ignored;
                    if (!string(ignored))
                        return false;
                    continue;
                }
                if (c == '{' || c == '[')
                    ++depth;
                else if (c == '}' || c == ']')
                    --depth;
                ++m_at;
            } while (depth > 0 && m_at < m_end);
            if (depth > 0)
                return false;
        } else {
            while (m_at < m_end && !is_blank(*m_at) && *m_at != ',' && *m_at != '}' && *m_at != ']')
                ++m_at;
        }
        return m_at > start && nlohmann::json::accept(start, m_at);
    }

private:
    const char* m_at;
    const char* m_end;
};

struct Slot {
    bool found { false };
    std::string text;
    std::vector<std::uint8_t> bytes;
};

bool scan_value(Scanner& scanner, const ArgSpec* spec, Slot* slot)
{
    if (!spec)
        return scanner.skip_value();
    slot->found = true;
    if (spec->type == ArgType::String)
        return scanner.string(slot->text);
    return scanner.byte_array(slot->bytes);
}

} // namespace

std::optional<Args> scan_plain_arguments(const std::vector<ArgSpec>& specs, std::string_view json)
{
    Scanner scanner(json);
    std::vector<Slot> slots(specs.size());
    scanner.skip_blanks();
    if (!scanner.take('{'))
        return std::nullopt;
    scanner.skip_blanks();
    if (!scanner.take('}')) {
        for (;;) {
            std::string key;
            if (!scanner.string(key))
                return std::nullopt;
            scanner.skip_blanks();
            if (!scanner.take(':'))
                return std::nullopt;
            scanner.skip_blanks();
            auto spec = std::find_if(specs.begin(), specs.end(), [&](const ArgSpec& s) { return s.key == key; });
            bool declared = spec != specs.end();
            // A repeated key counts as written last.
            Slot* slot = declared ? &slots[static_cast<size_t>(spec - specs.begin())] : nullptr;
            if (!scan_value(scanner, declared ? &*spec : nullptr, slot))
                return std::nullopt;
            scanner.skip_blanks();
            if (scanner.take('}'))
                break;
            if (!scanner.take(','))
                return std::nullopt;
            scanner.skip_blanks();
        }
    }
    scanner.skip_blanks();
    if (!scanner.at_end())
        return std::nullopt;

    Args args;
    for (size_t i = 0; i < specs.size(); ++i) {
        if (!slots[i].found)
            return std::nullopt;
        if (specs[i].type == ArgType::String)
            args.set_string(std::string(specs[i].key), std::move(slots[i].text));
        else
            args.set_bytes(std::string(specs[i].key), std::move(slots[i].bytes));
    }
    return args;
}

} // namespace lumivane::commands
