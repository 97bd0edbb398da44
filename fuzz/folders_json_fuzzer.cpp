// The text of "folders.json" through the library's reader and writer, without files (the
// restore and save through a real file are folders_file's job).
//
// Checked: text that is not valid UTF-8 never reads as a list; a list that reads is written
// as text that reads back as the same list and is written again unchanged; an error always
// says what went wrong.

#include "folders/folders_file.h"
#include "core/utf8.h"
#include "support/fuzz_support.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto text = as_text(data, size);
    auto parsed = folders::parse_folders_json(text);
    if (parsed.is_error()) {
        FUZZ_CHECK(!parsed.error().message().empty());
        return 0;
    }
    FUZZ_CHECK_DETAIL(utf8::is_valid(text), "text that is not UTF-8 was read as a folder list");

    auto written = folders::folders_json_text(parsed.value());
    auto again = folders::parse_folders_json(written);
    FUZZ_CHECK_DETAIL(!again.is_error(), written);
    FUZZ_CHECK(again.value() == parsed.value());
    FUZZ_CHECK(folders::folders_json_text(again.value()) == written);
    return 0;
}
