/*
 * Runs check directly when not root. As root, it gives folder to NOBODY and forks a child that
 * drops to NOBODY before exiting with check's result.
 */
#include "unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace lumivane::test_support {

int run_unprivileged(const std::filesystem::path& folder, const std::function<int()>& check,
                     std::initializer_list<gid_t> groups)
{
    if (::geteuid() != 0)
        return check();
    if (::chown(folder.c_str(), NOBODY, NOBODY) != 0)
        return 100;
    const std::vector<gid_t> supplementary(groups);
    pid_t child = ::fork();
    if (child == 0) {
        // Groups and group are set before the user, since once setuid drops root they can no
        // longer be changed.
        if (::setgroups(supplementary.size(), supplementary.data()) != 0 || ::setgid(NOBODY) != 0
            || ::setuid(NOBODY) != 0)
            ::_exit(101);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 102;
}

} // namespace lumivane::test_support
