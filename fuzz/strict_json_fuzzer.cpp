// Any text through the strict JSON reader of the application's own files (the readers of
// the service's replies, which refuse only some members given twice, have targets of their
// own).
//
// Checked against the plain JSON reader: text that is no JSON, or holds a NUL byte, is
// refused with a message; a key given twice in any object is refused as a duplicate field;
// every other text reads as the document the plain reader gives.

#include "core/strict_json.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto text = as_text(data, size);
    auto reading = fuzz::read_plain(text, {}, fuzz::Repeats::Anywhere);
    auto strict = parse_strict_json(text);
    if (!reading.is_json()) {
        FUZZ_CHECK(strict.is_error() && !strict.error().message().empty());
    } else if (reading.any_repeat) {
        FUZZ_CHECK_DETAIL(strict.is_error() && strict.error().message().starts_with("duplicate field"),
            strict.is_error() ? strict.error().message() : strict.value().dump());
    } else {
        FUZZ_CHECK(!strict.is_error() && strict.value() == reading.document);
    }
    return 0;
}
