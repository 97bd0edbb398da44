#pragma once

// The stand-in service of one test program. BASE_URL is read once per process, so every
// test of a program talks to the same server: the first call starts it and points
// LUMIVANE_BASE_URL at it, which must happen before anything reads BASE_URL. Tests call
// clear() on it first, to start from no scripts and no recorded requests.

#include "support/test_http_server.h"

namespace lumivane::test_support {

TestHttpServer& service_server();

} // namespace lumivane::test_support
