/*
 * Holds the first rename made through the fs seam while a WriteGate lives. The constructor resets
 * the shared GateState and installs the real system calls with rename swapped for held_rename.
 * wait_for_a_write waits until a rename is held, and open releases it.
 */
#include "support/write_gate.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace lumivane::test_support {

namespace {

// The seam takes plain functions, so the one gate of the process keeps its state here.
struct GateState {
    std::mutex mutex;
    std::condition_variable changed;
    bool held { false };
    bool open { false };
};

GateState gate_state;

int held_rename(const char* from, const char* to)
{
    {
        std::unique_lock lock(gate_state.mutex);
        // Only the first caller sets held and waits; later renames pass straight through.
        if (!gate_state.held) {
            gate_state.held = true;
            gate_state.changed.notify_all();
            gate_state.changed.wait(lock, [] { return gate_state.open; });
        }
    }
    return std::rename(from, to);
}

fs::SystemCalls gated_calls()
{
    std::lock_guard lock(gate_state.mutex);
    gate_state.held = false;
    gate_state.open = false;
    fs::SystemCalls calls = fs::real_system_calls();
    calls.rename = held_rename;
    return calls;
}

} // namespace

WriteGate::WriteGate()
    : m_calls(gated_calls())
    , m_seam(m_calls)
{
}

WriteGate::~WriteGate()
{
    open();
}

bool WriteGate::wait_for_a_write()
{
    std::unique_lock lock(gate_state.mutex);
    return gate_state.changed.wait_for(lock, std::chrono::seconds(10), [] { return gate_state.held; });
}

void WriteGate::open()
{
    std::lock_guard lock(gate_state.mutex);
    gate_state.open = true;
    gate_state.changed.notify_all();
}

} // namespace lumivane::test_support
