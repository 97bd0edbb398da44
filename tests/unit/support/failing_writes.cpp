#include "support/failing_writes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace lumivane::test_support {

namespace {

std::atomic<size_t> remaining_budget { 0 };
std::atomic<int> write_failure { 0 };

ssize_t limited_write(int fd, const void* data, size_t size)
{
    size_t budget = remaining_budget.load();
    if (budget == 0) {
        errno = write_failure.load();
        return -1;
    }
    size_t allowed = std::min(size, budget);
    remaining_budget -= allowed;
    return ::write(fd, data, allowed);
}

fs::SystemCalls limited_calls()
{
    fs::SystemCalls calls = fs::real_system_calls();
    calls.write = limited_write;
    return calls;
}

} // namespace

FailingWrites::FailingWrites(size_t budget, int failure)
    : m_calls(limited_calls())
    , m_seam(m_calls)
{
    remaining_budget = budget;
    write_failure = failure;
}

FailingWrites::~FailingWrites() = default;

} // namespace lumivane::test_support
