#pragma once

// The gate for file writes: while the object lives, the first rename of the fs seam (the
// moment a replaced file takes its place) waits until the test opens the gate; later ones
// go through.
//
//   WriteGate gate;
//   std::thread first([&] { save(...); });
//   ASSERT_TRUE(gate.wait_for_a_write());   // the first save is held before its rename
//   ...                                     // what must happen meanwhile
//   gate.open();

#include "core/fs.h"

namespace lumivane::test_support {

class WriteGate {
public:
    WriteGate();
    ~WriteGate();
    WriteGate(const WriteGate&) = delete;
    WriteGate& operator=(const WriteGate&) = delete;

    // False when no write reached the gate within ten seconds.
    bool wait_for_a_write();
    void open();

private:
    fs::SystemCalls m_calls;
    fs::ScopedSystemCalls m_seam;
};

} // namespace lumivane::test_support
