// The text of "folders.json" through the library's reader and writer, without files (the
// restore and save through a real file are folders_file's job).
//
// Checked: the reader gives a list exactly when the plain JSON reader reads the text as an
// array of strings (fuzz::plain_string_array), and then those strings in order; text that
// is not valid UTF-8 never reads as a list; a list that reads is written as text that
// reads back as the same list and is written again unchanged; an error always says what
// went wrong.

#include "folders/folders_file.h"
#include "core/utf8.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

#include <algorithm>

using namespace lumivane;
using lumivane::fuzz::as_text;

namespace {

bool same_paths(const std::vector<std::filesystem::path>& paths, const std::vector<std::string>& strings)
{
    return std::equal(paths.begin(), paths.end(), strings.begin(), strings.end(),
        [](const auto& path, const auto& string) { return path.native() == string; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto text = as_text(data, size);
    auto parsed = folders::parse_folders_json(text);
    auto expected = fuzz::plain_string_array(text);
    FUZZ_CHECK_DETAIL(parsed.is_error() == !expected, parsed.is_error() ? parsed.error().message() : "read as a list");
    if (parsed.is_error()) {
        FUZZ_CHECK(!parsed.error().message().empty());
        return 0;
    }
    FUZZ_CHECK_DETAIL(utf8::is_valid(text), "text that is not UTF-8 was read as a folder list");
    FUZZ_CHECK(same_paths(parsed.value(), *expected));

    auto written = folders::folders_json_text(parsed.value());
    auto again = folders::parse_folders_json(written);
    FUZZ_CHECK_DETAIL(!again.is_error(), written);
    FUZZ_CHECK(again.value() == parsed.value());
    FUZZ_CHECK(folders::folders_json_text(again.value()) == written);
    return 0;
}
