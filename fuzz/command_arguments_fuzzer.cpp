// A page command's arguments as the dispatcher decodes them from the JSON the page sent,
// under the argument list of one of the application's commands (the first byte picks it).
// Large byte arrays, slow to build, are command_bytes' job.
//
// Checked against the plain JSON reader: the decoder refuses what is no JSON or no object,
// names the first declared key, in order, that is missing or of the wrong type, and
// otherwise answers each declared string and byte array exactly.

#include "commands/all_commands.h"
#include "commands/argument_decoder.h"
#include "support/fuzz_support.h"

#include <nlohmann/json.hpp>

using namespace lumivane;
using namespace lumivane::commands;
using lumivane::fuzz::as_text;

namespace {

// Every command of the application, by the argument list it declares.
const CommandTable& signatures()
{
    static const CommandTable all = all_commands();
    return all;
}

std::optional<std::vector<std::uint8_t>> as_bytes(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (const auto& element : value) {
        if (!element.is_number_integer())
            return std::nullopt;
        if (element.is_number_unsigned() ? element.get<std::uint64_t>() > 255 : (element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    return bytes;
}

void check_against_plain_reader(const Command& signature, std::string_view json)
{
    auto decoded = decode_arguments(signature.name, signature.args, json);
    // The plain reader stops at a NUL byte as if the text ended there; no JSON text holds one.
    auto plain = nlohmann::json::parse(json, nullptr, false);
    if (plain.is_discarded() || json.find('\0') != std::string_view::npos) {
        FUZZ_CHECK(decoded.is_error() && decoded.error().message() == unreadable_arguments_text(signature.name));
        return;
    }
    if (!plain.is_object()) {
        FUZZ_CHECK(decoded.is_error() && decoded.error().message() == not_an_object_text(signature.name));
        return;
    }
    for (const auto& spec : signature.args) {
        std::string key(spec.key);
        if (!plain.contains(key)) {
            FUZZ_CHECK(decoded.is_error() && decoded.error().message() == missing_argument_text(signature.name, key));
            return;
        }
        const auto& value = plain[key];
        bool right_type = spec.type == ArgType::String ? value.is_string() : as_bytes(value).has_value();
        if (!right_type) {
            FUZZ_CHECK_DETAIL(decoded.is_error() && decoded.error().message() == wrong_type_text(signature.name, key, spec.type), key);
            return;
        }
    }
    FUZZ_CHECK_DETAIL(!decoded.is_error(), decoded.error().message());
    for (const auto& spec : signature.args) {
        const auto& value = plain[std::string(spec.key)];
        if (spec.type == ArgType::String)
            FUZZ_CHECK(decoded.value().string(spec.key) == value.get<std::string>());
        else
            FUZZ_CHECK(decoded.value().bytes(spec.key) == *as_bytes(value));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto input = as_text(data, size);
    if (input.empty())
        return 0;
    auto rest = input.substr(1);
    const auto& signature = signatures()[static_cast<unsigned char>(input.front()) % signatures().size()];
    check_against_plain_reader(signature, rest);
    return 0;
}
