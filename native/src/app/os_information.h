#pragma once

// What the shell's OS-information operations tell a page about this system. The host name
// is not among them.

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

struct OsInformation {
    std::string arch; // the machine, as uname reports it ("x86_64", "aarch64")
    std::string exe_extension; // "" on Linux
    std::string family; // "unix"
    std::string os_type; // "linux"
    std::string platform; // "linux"
    std::string version; // the kernel release
    std::optional<std::string> locale; // BCP 47; nothing without a language setting
};

OsInformation os_information();

// The first set of LC_ALL, LC_MESSAGES and LANG as the environment gives them.
std::optional<std::string> messages_locale_from_environment();

// "en_US.UTF-8" becomes "en-US"; the codeset and any "@modifier" are dropped. The C and
// POSIX locales and an empty text are no language: nothing.
std::optional<std::string> bcp47_from_posix_locale(std::string_view locale);

} // namespace lumivane
