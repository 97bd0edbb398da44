/*
 * Gathers what the shell reports about the system: fixed Linux values, the machine and kernel
 * release from uname, and a BCP 47 locale taken from the environment variables that choose the
 * messages language.
 */
#include "app/os_information.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace lumivane {

OsInformation os_information()
{
    OsInformation info { {}, "", "unix", "linux", "linux", {}, std::nullopt };
    struct utsname names {};
    // When uname fails, arch and version stay empty.
    if (uname(&names) == 0) {
        info.arch = names.machine;
        info.version = names.release;
    }
    if (auto posix = messages_locale_from_environment())
        info.locale = bcp47_from_posix_locale(*posix);
    return info;
}

std::optional<std::string> messages_locale_from_environment()
{
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> bcp47_from_posix_locale(std::string_view locale)
{
    // Cuts at the first "." or "@": "de_DE@euro" becomes "de_DE", then "de-DE".
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return std::nullopt;
    std::string tag(locale);
    for (char& c : tag) {
        if (c == '_')
            c = '-';
    }
    return tag;
}

} // namespace lumivane
