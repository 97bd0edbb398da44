#pragma once

// A real HTTP/1.1 server on 127.0.0.1 (or another loopback address, to stand for a second
// host) for tests, on a port the system picks. It runs on
// threads of its own, records every request exactly as it arrived (method, target, each
// header with its original case and in order, the body bytes) and answers from a script
// per path. Unscripted paths answer 404 with an empty body.
//
//   TestHttpServer server;
//   server.reply("/en", ScriptedReply::text(200, "<html>").header("Set-Cookie", "XSRF-TOKEN=abc; Path=/"));
//   server.handle("/hop", [](const RecordedRequest& request) { return ScriptedReply::redirect(302, "/next"); });
//   ... send requests to server.url("/en") ...
//   auto seen = server.requests(); // seen[0].header_names(), seen[0].body, ...
//
// Connections are kept alive between requests (HTTP/1.1). Bodies may come with a
// Content-Length or chunked; an "Expect: 100-continue" is answered.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lumivane::test_support {

struct RecordedRequest {
    std::string method;
    std::string target; // as on the request line, query included
    std::string path; // the target up to "?"
    std::vector<std::pair<std::string, std::string>> headers; // names as sent, in order
    std::string body;
    int connection { 0 }; // which connection it came on: 1 for the first accepted, and so on

    std::vector<std::string> header_names() const;
    // The first header of that name (compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedReply {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order
    std::string body;
    std::chrono::milliseconds delay { 0 }; // before the head is sent
    bool drop_mid_body { false }; // announce the whole body, send half of it, close
    bool endless_body { false }; // after the head, chunks without end until the client stops reading
    bool close_connection { false };
    // After the head, the body is held back this long (HOLD_FOREVER: until the server stops);
    // holds_body_on() tells whether the reply on a connection is holding its body.
    std::optional<std::chrono::milliseconds> hold_body;
    static constexpr std::chrono::milliseconds HOLD_FOREVER = std::chrono::milliseconds::max();

    static ScriptedReply text(int status, std::string body = {});
    static ScriptedReply json(int status, std::string body);
    static ScriptedReply redirect(int status, std::string location);

    ScriptedReply& header(std::string name, std::string value) &;
    ScriptedReply&& header(std::string name, std::string value) &&;
};

class TestHttpServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // On an IPv4 address of the loopback network 127.0.0.0/8: "127.0.0.2" is another host
    // than "127.0.0.1" for cookies, whose scope is the host without the port.
    explicit TestHttpServer(std::string address = "127.0.0.1");
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string origin() const; // "http://127.0.0.1:PORT"
    const std::string& address() const { return m_address; }
    std::string url(std::string_view target) const; // origin() + target

    // Every request to the path gets this reply.
    void reply(std::string path, ScriptedReply reply);
    // Every request to the path is answered by the handler (on a server thread).
    void handle(std::string path, Handler handler);
    // Forgets every script and every recorded request.
    void clear();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    bool holds_body_on(int connection) const;

private:
    void accept_loop();
    void serve(int fd, int connection);
    std::optional<Handler> handler_for(const std::string& path) const;
    void wait_or_stop(std::chrono::milliseconds delay);
    void hold_body(int connection, std::chrono::milliseconds hold);

    std::string m_address;
    int m_listener { -1 };
    int m_wake[2] { -1, -1 };
    std::uint16_t m_port { 0 };

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping_signal;
    bool m_stopping { false };
    std::map<std::string, Handler> m_handlers;
    std::vector<RecordedRequest> m_requests;
    std::set<int> m_open_connections;
    int m_accepted { 0 };
    std::set<int> m_holding_connections;
    std::vector<std::thread> m_connection_threads;
    std::thread m_accept_thread;
};

} // namespace lumivane::test_support
