#include "support/download_name_rule.h"

#include "core/utf8.h"
#include "support/fuzz_support.h"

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

bool is_blank(std::string_view text)
{
    return utf8::is_valid(text) && utf8::trim(text).empty();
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
