// A downloaded file's bytes as the page hands them over: "save_downloaded_file" arguments
// whose "bytes" array repeats the input's bytes up to a quarter of a million elements,
// decoded as the dispatcher decodes them. Apart from the ordinary arguments (see
// command_arguments) because each input builds and reads a megabyte of JSON.
//
// Checked: an array of bytes decodes to exactly those bytes, and one element out of range
// refuses the whole argument.

#include "commands/all_commands.h"
#include "commands/argument_decoder.h"
#include "support/fuzz_support.h"

#include <algorithm>

using namespace lumivane;
using namespace lumivane::commands;
using lumivane::fuzz::as_text;

namespace {

// {"filename":"f","bytes":[...]} with the input's bytes repeated up to a quarter of a
// million elements; an odd first byte puts one element out of range at the end.
void check_large_byte_array(std::string_view rest)
{
    if (rest.empty())
        return;
    constexpr size_t MOST = 256 * 1024;
    size_t count = std::min(MOST, rest.size() * 4096);
    std::string json = R"({"filename":"f","bytes":[)";
    json.reserve(count * 4 + 64);
    std::vector<std::uint8_t> expected;
    expected.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto byte = static_cast<std::uint8_t>(rest[i % rest.size()]);
        if (i > 0)
            json += byte % 3 == 0 ? ", " : ",";
        json += std::to_string(byte);
        expected.push_back(byte);
    }
    bool out_of_range = static_cast<unsigned char>(rest.front()) % 2 == 1;
    if (out_of_range)
        json += ",256";
    json += "]}";

    static const CommandTable all = all_commands();
    const auto& signature = *std::find_if(all.begin(), all.end(),
        [](const Command& command) { return command.name == "save_downloaded_file"; });
    auto decoded = decode_arguments(signature.name, signature.args, json);
    if (out_of_range) {
        FUZZ_CHECK(decoded.is_error() && decoded.error().message() == wrong_type_text(signature.name, "bytes", ArgType::Bytes));
        return;
    }
    FUZZ_CHECK(!decoded.is_error());
    FUZZ_CHECK(decoded.value().bytes("bytes") == expected);
    FUZZ_CHECK(decoded.value().string("filename") == "f");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    check_large_byte_array(as_text(data, size));
    return 0;
}
