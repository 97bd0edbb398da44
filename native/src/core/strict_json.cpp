/*
 * Reads JSON through the library's event (SAX) interface into an ordered document, so a repeated
 * key can be caught when it is read instead of quietly overwriting the earlier value. The two
 * public readers differ only in the predicate they hand to parse_with: one refuses every repeat,
 * the other only named top-level members. parse_with rejects a NUL byte first, then lets
 * StrictBuilder build the tree from the reader's events, and turns a refused key or a syntax error
 * into an Error carrying the builder's message.
 */
#include "core/strict_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {

std::optional<Error> nul_byte_error(std::string_view text)
{
    size_t at = text.find('\0');
    if (at == std::string_view::npos)
        return std::nullopt;
    auto before = text.substr(0, at);
    size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
    size_t line_start = before.rfind('\n');
    // The column is a 1-based byte offset from the start of that line: in the same example the
    // last newline is at 2, so the column is 5 - 3 + 1 = 3.
    size_t column = at - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return Error(fmt::format("syntax error at line {}, column {}: unexpected NUL byte", line, column));
}

namespace {

using Json = nlohmann::ordered_json;

// Builds the document from the reader's events. A repeated key is refused where `refused`
// says so; elsewhere the later value takes the place of the earlier one, as a page's
// JSON.parse would read it.
class StrictBuilder {
public:
    // Whether a key given twice in an object is an error; `depth` 1 is the top-level object.
    using RefusesRepeat = std::function<bool(std::size_t depth, const std::string& key)>;

    explicit StrictBuilder(RefusesRepeat refused)
        : m_refused(std::move(refused))
    {
    }

    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& name)
    {
        // The reader only sends a key inside an object, so `m_open` is not empty here and its last
        // entry is that object; its size is the depth the predicate sees, 1 for the top-level
        // object.
        Json& object = *m_open.back();
        if (object.contains(name) && m_refused(m_open.size(), name)) {
            m_error = fmt::format("duplicate field `{}`", name);
            return false;
        }
        // The key waits here until `place` consumes it with the member's value.
        m_key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure)
    {
        std::string text = failure.what();
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        if (auto end = text.find("] "); text.starts_with("[json.exception") && end != std::string::npos)
            text.erase(0, end + 2);
        m_error = std::move(text);
        return false;
    }

    // Moves the document out, so it is only meaningful once, after a parse that succeeded.
    Json take_root() { return std::move(m_root); }
    const std::optional<std::string>& error() const { return m_error; }

private:
    // Places a value into the innermost open container, or as the root.
    Json* place(Json value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& container = *m_open.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            // Pointers in `m_open` stay valid because values are only ever added to the innermost
            // open container, and at that moment none of its children is still open.
            return &container.back();
        }
        // On an ordered object, operator[] on an existing key keeps the key's first position and
        // the assignment replaces its value, which is how an allowed repeat takes its last value.
        Json& slot = container[*m_key];
        slot = std::move(value);
        m_key.reset();
        return &slot;
    }

    bool add(Json value)
    {
        place(std::move(value));
        return true;
    }

    bool open(Json container)
    {
        // The empty container is placed first and its address pushed, so later events fill it
        // where it already sits in the tree.
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        // Each end event pairs with an earlier start, so this removes the container that start
        // opened.
        m_open.pop_back();
        return true;
    }

    RefusesRepeat m_refused;
    Json m_root;
    std::vector<Json*> m_open;
    std::optional<std::string> m_key;
    std::optional<std::string> m_error;
};

Result<Json> parse_with(std::string_view text, StrictBuilder::RefusesRepeat refused)
{
    if (auto error = nul_byte_error(text))
        return std::move(*error);
    StrictBuilder builder(std::move(refused));
    // The last argument asks for strict reading, which makes text after the value a syntax error.
    bool complete = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    // A refused key stops the reader with `complete` false and a message set; "invalid JSON"
    // covers a stop that left no message.
    if (!complete || builder.error())
        return Error(builder.error().value_or("invalid JSON"));
    return builder.take_root();
}

} // namespace

Result<nlohmann::ordered_json> parse_strict_json(std::string_view text)
{
    // Every repeated key at any depth is refused.
    return parse_with(text, [](std::size_t, const std::string&) { return true; });
}

Result<nlohmann::ordered_json> parse_json_with_single_members(std::string_view text, std::initializer_list<std::string_view> single_members)
{
    return parse_with(text, [single_members](std::size_t depth, const std::string& key) {
        // Only depth 1 is checked, so the same names may repeat inside nested objects.
        return depth == 1 && std::find(single_members.begin(), single_members.end(), key) != single_members.end();
    });
}

} // namespace lumivane
