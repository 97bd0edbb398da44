/*
 * Starts one test HTTP server per process on first use, points the base URL variable at its
 * origin, and checks that BASE_URL agrees.
 */
#include "support/service_server.h"

#include "config/origins.h"

#include <cstdlib>
#include <stdexcept>

namespace lumivane::test_support {

namespace {

struct StartedService {
    StartedService()
    {
        ::setenv(std::string(config::BASE_URL_VARIABLE).c_str(), server.origin().c_str(), 1);
        if (config::BASE_URL() != server.origin())
            throw std::logic_error("BASE_URL was read before the test service started");
    }

    TestHttpServer server;
};

} // namespace

TestHttpServer& service_server()
{
    // A function-local static starts the server once, even when several threads call this
    // together.
    static StartedService started;
    return started.server;
}

} // namespace lumivane::test_support
