#pragma once

// Runs a check as an unprivileged user, for tests of paths that depend on file permissions:
// the tests run as root, which may read and write any file.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <initializer_list>

namespace lumivane::test_support {

inline constexpr uid_t NOBODY = 65534;

// When the tests run as root: hands `folder` to the user nobody and runs `check` in a child
// process as nobody, with `groups` as its supplementary groups. Otherwise runs `check` here.
// Answers the check's exit status; 100 to 102 say that the child could not be set up.
int run_unprivileged(const std::filesystem::path& folder, const std::function<int()>& check,
                     std::initializer_list<gid_t> groups = {});

} // namespace lumivane::test_support
