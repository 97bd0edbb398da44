/*
 * Supplies the service and editor origins. The build must define both defaults, and an origin
 * comes from its environment variable only when that value passes env_url's checks. EDITOR_URL and
 * BASE_URL cache their result in a function-local static, so the environment is read once per
 * process and a later change is not seen. quote_for_log keeps a rejected value readable in the
 * warning.
 */
#include "config/origins.h"

#include "core/url.h"
#include "core/utf8.h"
#include "runtime/logging.h"

#include <cstdlib>
#include <fmt/format.h>

#ifndef LUMIVANE_DEFAULT_EDITOR_URL
#    error "LUMIVANE_DEFAULT_EDITOR_URL must be set by the build"
#endif
#ifndef LUMIVANE_DEFAULT_BASE_URL
#    error "LUMIVANE_DEFAULT_BASE_URL must be set by the build"
#endif

namespace lumivane::config {

std::string_view default_editor_url()
{
    return LUMIVANE_DEFAULT_EDITOR_URL;
}

std::string_view default_base_url()
{
    return LUMIVANE_DEFAULT_BASE_URL;
}

std::string quote_for_log(std::string_view value)
{
    std::string out = "\"";
    for (char c : value) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out += c;
        }
    }
    out += "\"";
    return out;
}

std::string env_url(std::string_view variable, std::string_view fallback)
{
    const char* raw = std::getenv(std::string(variable).c_str());
    // An unset variable or one that is not UTF-8 falls back silently, without a warning.
    if (!raw || !utf8::is_valid(raw))
        return std::string(fallback);

    std::string_view cleaned = utf8::trim(raw);
    while (!cleaned.empty() && cleaned.back() == '/')
        cleaned.remove_suffix(1);

    auto url = Url::parse(cleaned);
    // A value of only blanks or slashes ends up empty and is refused, whatever the parser made of
    // it.
    bool accepted = !cleaned.empty() && !url.is_error()
        && (url.value().scheme() == "http" || url.value().scheme() == "https") && url.value().host().has_value();
    if (accepted) {
        log::info(log::CONFIG, "[config] {} = {}", variable, cleaned);
        return std::string(cleaned);
    }
    // The warning quotes the raw value from before trimming, so blanks and control bytes show.
    log::warn(log::CONFIG, "[config] {}={} is not an absolute http(s) URL; using {}", variable, quote_for_log(raw),
        fallback);
    return std::string(fallback);
}

const std::string& EDITOR_URL()
{
    static const std::string value = env_url(EDITOR_URL_VARIABLE, default_editor_url());
    return value;
}

const std::string& BASE_URL()
{
    static const std::string value = env_url(BASE_URL_VARIABLE, default_base_url());
    return value;
}

} // namespace lumivane::config
