/*
 * Builds system-call tables for the fs seam: each starts from the real calls and swaps in one
 * function that fails with an errno kept in a file-level atomic. FailingWrites and FailingCall
 * each hold such a table and a ScopedSystemCalls over it for as long as they live. The atomics are
 * shared by all instances, so they describe one failure setting at a time.
 */
#include "support/failing_writes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumivane::test_support {

namespace {

std::atomic<size_t> remaining_budget { 0 };
std::atomic<int> write_failure { 0 };

ssize_t limited_write(int fd, const void* data, size_t size)
{
    // A budget of 0 fails at once. Otherwise, a 10-byte write with 4 bytes left passes 4, leaving
    // 0, and the caller sees a short write; the next write fails with write_failure.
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

std::atomic<int> call_failure { 0 };

// Only opens that create a file are refused, so existing files can still be opened and read while
// creating one fails.
int refused_create(const char* path, int flags, mode_t mode)
{
    if (flags & O_CREAT) {
        errno = call_failure.load();
        return -1;
    }
    return ::open(path, flags, mode);
}

int refused_fsync(int)
{
    errno = call_failure.load();
    return -1;
}

// The descriptor is closed before the failure is reported, so the fake leaks nothing, just as a
// late close error still frees it.
int refused_close(int fd)
{
    ::close(fd);
    errno = call_failure.load();
    return -1;
}

int refused_rename(const char*, const char*)
{
    errno = call_failure.load();
    return -1;
}

fs::SystemCalls failing_at(FaultPoint point, int failure)
{
    call_failure = failure; // before the calls are installed: no write ever sees a stale one
    fs::SystemCalls calls = fs::real_system_calls();
    switch (point) {
    case FaultPoint::Create:
        calls.open = refused_create;
        break;
    case FaultPoint::Flush:
        calls.fsync = refused_fsync;
        break;
    case FaultPoint::Close:
        calls.close = refused_close;
        break;
    case FaultPoint::Rename:
        // Moving it into place is a rename, or an exchange of the two names.
        calls.rename = refused_rename;
        calls.exchange = refused_rename;
        break;
    }
    return calls;
}

} // namespace

const char* fault_point_name(FaultPoint point)
{
    switch (point) {
    case FaultPoint::Create:
        return "create";
    case FaultPoint::Flush:
        return "flush";
    case FaultPoint::Close:
        return "close";
    case FaultPoint::Rename:
        return "rename";
    }
    return "?";
}

FailingCall::FailingCall(FaultPoint point, int failure)
    : m_calls(failing_at(point, failure))
    , m_seam(m_calls)
{
}

FailingCall::~FailingCall() = default;

FailingWrites::FailingWrites(size_t budget, int failure)
    : m_calls(limited_calls())
    , m_seam(m_calls)
{
    remaining_budget = budget;
    write_failure = failure;
}

FailingWrites::~FailingWrites() = default;

} // namespace lumivane::test_support
