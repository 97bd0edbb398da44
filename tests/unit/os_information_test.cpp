/*
 * Checks bcp47_from_posix_locale, which turns a POSIX locale name into a language-region tag, or
 * nothing for C, POSIX and empty names. It also checks os_information, which reports uname fields,
 * fixed Linux names and a locale taken from the environment.
 */
#include "app/os_information.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>

using namespace lumivane;

TEST(Bcp47FromPosixLocale, keeps_language_and_region)
{
    struct Case {
        std::string_view posix;
        std::optional<std::string> tag;
    };
    // The codeset after the dot and the modifier after @ are dropped and the underscore becomes a
    // hyphen, so sr_RS@latin gives sr-RS.
    for (const auto& [posix, tag] : std::vector<Case> {
             { "en_US.UTF-8", "en-US" },
             { "de_DE", "de-DE" },
             { "sr_RS@latin", "sr-RS" },
             { "fr", "fr" },
             { "C", std::nullopt },
             { "C.UTF-8", std::nullopt },
             { "POSIX", std::nullopt },
             { "", std::nullopt },
         })
        EXPECT_EQ(bcp47_from_posix_locale(posix), tag) << posix;
}

TEST(OsInformation, describes_this_linux_system)
{
    // An empty LC_ALL is passed over, so LC_MESSAGES wins over LANG; unsetting it falls back to
    // LANG, and LC_ALL set to C yields no locale.
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "pt_BR.UTF-8", 1);
    setenv("LANG", "en_GB.UTF-8", 1);
    auto info = os_information();
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(info.arch, names.machine);
    EXPECT_EQ(info.version, names.release);
    EXPECT_EQ(info.exe_extension, "");
    EXPECT_EQ(info.family, "unix");
    EXPECT_EQ(info.os_type, "linux");
    EXPECT_EQ(info.platform, "linux");
    EXPECT_EQ(info.locale, "pt-BR");

    unsetenv("LC_MESSAGES");
    EXPECT_EQ(os_information().locale, "en-GB");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(os_information().locale, std::nullopt);
}
