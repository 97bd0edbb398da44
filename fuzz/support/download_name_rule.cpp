#include "support/download_name_rule.h"

#include "support/fuzz_support.h"

#include <array>
#include <string>

namespace lumivane::fuzz {

namespace {

bool is_taken_out(char c)
{
    return c == '\0' || c == '/' || c == '\\' || c == ':';
}

// Whether the name is the proposed one with the bytes that are taken out left out and
// every other byte kept, in order.
bool keeps_every_other_byte(std::string_view proposed, std::string_view name)
{
    size_t at = 0;
    for (char c : proposed) {
        if (is_taken_out(c))
            continue;
        if (at == name.size() || name[at] != c)
            return false;
        ++at;
    }
    return at == name.size();
}

// The code points of Unicode's White_Space property (PropList.txt), written out as their
// UTF-8 bytes: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
constexpr std::array<std::string_view, 25> WHITE_SPACE_BYTES {
    "\x09", "\x0A", "\x0B", "\x0C", "\x0D", "\x20", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Whether the text is nothing but white space, each character encoded as UTF-8 (no
// encoding is the prefix of another, so the first that fits is the only one).
bool is_blank(std::string_view text)
{
    while (!text.empty()) {
        bool matched = false;
        for (auto space : WHITE_SPACE_BYTES) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            return false;
    }
    return true;
}

} // namespace

void check_sanitised_download_name(std::string_view proposed, std::string_view name)
{
    if (keeps_every_other_byte(proposed, name)) {
        FUZZ_CHECK_DETAIL(!is_blank(name), name);
        return;
    }
    std::string left(proposed);
    std::erase_if(left, is_taken_out);
    FUZZ_CHECK_DETAIL(name == "download" && is_blank(left), name);
}

} // namespace lumivane::fuzz
