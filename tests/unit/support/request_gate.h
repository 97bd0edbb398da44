#pragma once

// Holds requests of the test server until the test opens the gate; each is answered then.
//
//   Gate gate;
//   server.handle("/slow", gate.holding(ScriptedReply::text(200, "late")));
//   auto probe = app.start("command");
//   ASSERT_TRUE(gate.wait_for_a_request());
//   ...                                  // what must happen meanwhile
//   gate.open();

#include "support/test_http_server.h"

#include <condition_variable>
#include <mutex>

namespace lumivane::test_support {

class Gate {
public:
    Gate() = default;
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    TestHttpServer::Handler holding(ScriptedReply reply);
    // False when no request arrived within ten seconds.
    bool wait_for_a_request();
    void open();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting { 0 };
    bool m_open { false };
};

} // namespace lumivane::test_support
