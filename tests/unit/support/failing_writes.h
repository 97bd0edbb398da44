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

} // namespace lumivane::test_support
