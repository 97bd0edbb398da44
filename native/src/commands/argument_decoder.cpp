/*
 * Decodes a page command's arguments against its declared specs. decode_arguments first sets aside
 * keys whose values came as separate byte uploads. decode_text then rejects text with a NUL byte,
 * tries the plain-shape scanner, and falls back to parse_arguments. parse_arguments streams the
 * text through ArgumentReader, a SAX handler that fills one Slot per spec without building a JSON
 * document. It then walks the slots in declaration order, so the first missing or mistyped key
 * names the error.
 */
#include "commands/argument_decoder.h"

#include "commands/plain_argument_scanner.h"
#include "core/strict_json.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace lumivane::commands {

namespace {

// WrongType sticks unless the key appears again, because key() resets the slot.
enum class Found { Missing, Present, WrongType };

// Holds one spec's result: text for a string spec, bytes for a byte spec. The spec pointer refers
// into the caller's vector, which must outlive the reader.
struct Slot {
    explicit Slot(const ArgSpec* spec_)
        : spec(spec_)
    {
    }

    const ArgSpec* spec;
    Found found { Found::Missing };
    std::string text;
    std::vector<std::uint8_t> bytes;
};

// Follows the parse with a depth counter: depth 1 holds the argument object's values,
// depth 2 the numbers of a "bytes" array. Values of undeclared keys are skipped whole.
class ArgumentReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // One slot per spec, in declaration order, which is also the order in which errors are
    // reported.
    explicit ArgumentReader(const std::vector<ArgSpec>& specs)
    {
        m_slots.reserve(specs.size());
        for (const auto& spec : specs)
            m_slots.emplace_back(&spec);
    }

    bool top_level_is_object() const { return m_top_level_is_object; }
    std::vector<Slot>& slots() { return m_slots; }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    // A non-negative integer goes to number_unsigned, so a byte such as 7 is accepted whichever
    // way the parser reports it.
    bool number_integer(number_integer_t value) override
    {
        if (value >= 0)
            return number_unsigned(static_cast<number_unsigned_t>(value));
        return scalar();
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        // Only a number directly inside the array being collected, and only up to 255, is kept;
        // 256, a negative number or a nested value marks the slot wrong and stops the collecting.
        if (m_depth == 2 && m_collecting && value <= 255) {
            m_collecting->bytes.push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        return scalar();
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t& value) override
    {
        // A string counts only as the direct value of a declared string key; a string for a bytes
        // key or inside an array is of the wrong type.
        if (m_depth == 1 && m_current && m_current->spec->type == ArgType::String) {
            m_current->found = Found::Present;
            m_current->text = std::move(value);
            return true;
        }
        return scalar();
    }
    bool binary(binary_t&) override { return scalar(); }

    // An object below the top level marks its key wrong; the depth still counts it, so its
    // contents are skipped.
    bool start_object(std::size_t) override
    {
        if (m_depth == 0)
            m_top_level_is_object = true;
        else
            mark_wrong();
        ++m_depth;
        return true;
    }
    // Keys inside nested values are ignored. An undeclared key clears m_current, so its value is
    // skipped. A matching key resets the slot: {"a":1,"a":"x"} ends with "a" present as "x".
    bool key(string_t& key) override
    {
        if (m_depth != 1)
            return true;
        m_current = nullptr;
        for (auto& slot : m_slots) {
            if (slot.spec->key == key) {
                // A repeated key counts as written last, as in JSON.parse.
                slot = Slot(slot.spec);
                m_current = &slot;
            }
        }
        return true;
    }
    bool end_object() override
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        // A top-level array or an undeclared key's array marks nothing; its numbers fall through
        // scalar() with no slot to mark.
        if (m_depth == 1 && m_current && m_current->spec->type == ArgType::Bytes) {
            m_current->found = Found::Present;
            m_collecting = m_current;
        } else {
            mark_wrong();
        }
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        // Only the array that returns to depth 1 ends the collecting; arrays nested deeper are
        // being skipped anyway.
        if (m_depth == 1)
            m_collecting = nullptr;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        m_parse_failed = true;
        // Returning false stops the parse at the first syntax error; the flag tells that apart
        // from a parse that ran to the end.
        return false;
    }
    bool parse_failed() const { return m_parse_failed; }

private:
    // A value that is not what the declared key needs (or anything inside a byte array
    // other than an integer from 0 to 255).
    bool scalar()
    {
        mark_wrong();
        return true;
    }
    void mark_wrong()
    {
        // Clearing the pointer means later values of the same key are ignored until the key is
        // seen again.
        if (m_depth == 1 && m_current) {
            m_current->found = Found::WrongType;
            m_current = nullptr;
        } else if (m_depth == 2 && m_collecting) {
            m_collecting->found = Found::WrongType;
            // Releases the bytes already collected from a failed array.
            m_collecting->bytes = {};
            m_collecting = nullptr;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_depth { 0 };
    Slot* m_current { nullptr };
    Slot* m_collecting { nullptr };
    bool m_top_level_is_object { false };
    bool m_parse_failed { false };
};

} // namespace

std::string missing_argument_text(std::string_view command, std::string_view key)
{
    return fmt::format("command \"{}\": missing required argument \"{}\"", command, key);
}

std::string wrong_type_text(std::string_view command, std::string_view key, ArgType type)
{
    // Every type other than String is described as a byte array.
    std::string_view expected = type == ArgType::String ? "a string" : "an array of integers from 0 to 255";
    return fmt::format("command \"{}\": argument \"{}\" must be {}", command, key, expected);
}

std::string not_an_object_text(std::string_view command)
{
    return fmt::format("command \"{}\": arguments must be a JSON object", command);
}

std::string unreadable_arguments_text(std::string_view command)
{
    return fmt::format("command \"{}\": arguments are not valid JSON", command);
}

namespace {

Result<Args> decode_text(std::string_view command, const std::vector<ArgSpec>& specs, std::string_view json)
{
    // The NUL check comes first, so neither reader sees such text.
    if (nul_byte_error(json))
        return Error(unreadable_arguments_text(command));
    // An empty scan result sends the text on to the full parser, which decides and words any
    // rejection.
    if (auto args = scan_plain_arguments(specs, json))
        return std::move(*args);
    return parse_arguments(command, specs, json);
}

BinaryArgument* binary_for(std::vector<BinaryArgument>& binary, std::string_view key)
{
    // The last one counts, as a repeated key in the text does.
    BinaryArgument* found = nullptr;
    for (auto& argument : binary) {
        if (argument.key == key)
            found = &argument;
    }
    // Null when no upload names the key.
    return found;
}

} // namespace

Result<Args> decode_arguments(std::string_view command, const std::vector<ArgSpec>& specs, std::string_view json,
    std::vector<BinaryArgument> binary)
{
    // With no uploads, the whole argument set is read from the text.
    if (binary.empty())
        return decode_text(command, specs, json);

    // The text holds the keys that did not come as bytes. Bytes for a string key are of the
    // wrong type, unless the text or a key declared before it fails first.
    std::vector<ArgSpec> in_text;
    // For example, with specs a:String and b:Bytes and an upload for b, the text is decoded for a
    // alone, and b's bytes are set afterwards.
    for (const auto& spec : specs) {
        if (!binary_for(binary, spec.key)) {
            in_text.push_back(spec);
        } else if (spec.type != ArgType::Bytes) {
            // in_text holds only the text keys declared before this one, so their failures, or
            // unreadable text, come first, in declaration order.
            auto earlier = decode_text(command, in_text, json);
            if (earlier.is_error())
                return earlier;
            return Error(wrong_type_text(command, spec.key, spec.type));
        }
    }
    auto args = decode_text(command, in_text, json);
    if (args.is_error())
        return args;
    for (const auto& spec : specs) {
        auto* argument = binary_for(binary, spec.key);
        if (!argument)
            continue;
        // An upload without decoded bytes is reported as the wrong type for its key.
        if (!argument->bytes)
            return Error(wrong_type_text(command, spec.key, spec.type));
        args.value().set_bytes(std::string(spec.key), std::move(*argument->bytes));
    }
    return args;
}

Result<Args> parse_arguments(std::string_view command, const std::vector<ArgSpec>& specs, std::string_view json)
{
    if (nul_byte_error(json))
        return Error(unreadable_arguments_text(command));
    ArgumentReader reader(specs);
    // The return value is not needed; the reader's own flags tell a failed parse and the top-level
    // shape.
    nlohmann::json::sax_parse(json.begin(), json.end(), &reader);
    if (reader.parse_failed())
        return Error(unreadable_arguments_text(command));
    if (!reader.top_level_is_object())
        return Error(not_an_object_text(command));

    Args args;
    // Text and bytes are moved out of the slots; the first Missing or WrongType ends the loop, so
    // later keys are not checked.
    for (auto& slot : reader.slots()) {
        switch (slot.found) {
        case Found::Missing:
            return Error(missing_argument_text(command, slot.spec->key));
        case Found::WrongType:
            return Error(wrong_type_text(command, slot.spec->key, slot.spec->type));
        case Found::Present:
            if (slot.spec->type == ArgType::String)
                args.set_string(std::string(slot.spec->key), std::move(slot.text));
            else
                args.set_bytes(std::string(slot.spec->key), std::move(slot.bytes));
            break;
        }
    }
    return args;
}

} // namespace lumivane::commands
