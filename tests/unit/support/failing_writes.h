#pragma once

// A full disk or a failing device for the fs seam: while the object lives, writes let the
// first `budget` bytes through and then fail with `failure`.
//
//   FailingWrites disk(4, ENOSPC);
//   fs::replace_file(target, text);   // fails after 4 bytes; the old file stays

#include "core/fs.h"

#include <cstddef>

namespace lumivane::test_support {

class FailingWrites {
public:
    FailingWrites(size_t budget, int failure);
    ~FailingWrites();
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

private:
    fs::SystemCalls m_calls;
    fs::ScopedSystemCalls m_seam;
};

// One step of a file write that the device refuses.
enum class FaultPoint {
    Create, // opening a new file (the temporary one, or the new download)
    Flush, // fsync
    Close, // close reports a late failure (a quota checked at close); the descriptor is still freed
    Rename, // moving the temporary file over the target
};

const char* fault_point_name(FaultPoint point);

// While the object lives, every call of that step fails with `failure`; the other steps go
// through to the system.
//
//   FailingCall failing_rename(FaultPoint::Rename, EIO);
class FailingCall {
public:
    FailingCall(FaultPoint point, int failure);
    ~FailingCall();
    FailingCall(const FailingCall&) = delete;
    FailingCall& operator=(const FailingCall&) = delete;

private:
    fs::SystemCalls m_calls;
    fs::ScopedSystemCalls m_seam;
};

} // namespace lumivane::test_support
