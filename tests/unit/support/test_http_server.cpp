/*
 * Serves HTTP/1.1 over loopback TCP for tests. The constructor binds a listener on a port the
 * system picks and starts an accept thread, which gives each accepted socket a thread of its own
 * running serve. serve reads each request through a Connection buffer, parses its head and reads a
 * Content-Length or chunked body. It records the request, asks the handler registered for the path
 * (or falls back to a 404) for a ScriptedReply, and writes that reply with any delay, held body,
 * half body or endless chunks it asks for. One mutex guards the handlers, the recorded requests,
 * the open sockets and the held connections; the destructor sets m_stopping, shuts every open
 * socket, wakes the accept loop through a pipe and joins all threads.
 */
#include "support/test_http_server.h"

#include "core/ascii.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lumivane::test_support {

namespace {

using ascii::trim_blanks;
// Header names and tokens match without regard to ASCII case, so "expect: 100-CONTINUE" is
// honoured like "Expect: 100-continue".
constexpr auto same_name = [](std::string_view a, std::string_view b) { return ascii::equals_ignoring_case(a, b); };

// Gives only the phrase after the code; an unlisted code still gets a well-formed status line,
// e.g. 418 gives "HTTP/1.1 418 Status".
std::string_view reason_phrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 413:
        return "Content Too Large";
    case 419:
        return "Page Expired";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Loops because send may take only part of the bytes; EINTR retries, while an error or a zero
// result gives false. MSG_NOSIGNAL makes a write to a peer that has closed fail with EPIPE instead
// of raising SIGPIPE, which would end the test process.
bool send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        // A send of 40 of 100 bytes leaves the last 60 for the next round.
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Reads from a connection into a buffer; what was read past a request stays for the next.
class Connection {
public:
    // Does not own the descriptor: serve shuts it down and closes it once the Connection is no
    // longer used.
    explicit Connection(int fd)
        : m_fd(fd)
    {
    }

    // Everything up to and including the blank line after the head.
    std::optional<std::string> read_head()
    {
        for (;;) {
            // Searches the whole buffer each round, so a terminator split across two recv calls is
            // still found; the head keeps its four terminating bytes, which parse_head needs to
            // find the end of the last header line.
            if (auto end = m_buffer.find("\r\n\r\n"); end != std::string::npos) {
                std::string head = m_buffer.substr(0, end + 4);
                // Bytes after the head, such as a body or a pipelined request, stay buffered for
                // the following reads.
                m_buffer.erase(0, end + 4);
                return head;
            }
            // fill fails on end of stream or error, so a connection closed mid-head gives nullopt
            // and serve stops.
            if (!fill())
                return std::nullopt;
        }
    }

    std::optional<std::string> read_exactly(size_t size)
    {
        // A size of 0 returns an empty string without touching the socket.
        while (m_buffer.size() < size) {
            if (!fill())
                return std::nullopt;
        }
        std::string bytes = m_buffer.substr(0, size);
        m_buffer.erase(0, size);
        return bytes;
    }

    std::optional<std::string> read_line()
    {
        for (;;) {
            // The line is returned without its CRLF; an empty string is the blank line itself.
            if (auto end = m_buffer.find("\r\n"); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return line;
            }
            if (!fill())
                return std::nullopt;
        }
    }

    // Each round reads a hex size line, then that many bytes plus the CRLF that closes the chunk.
    // Size lines "1a" and "0" read 26 bytes, then the last chunk and its trailers. Chunk
    // extensions after the digits are ignored because strtoul stops at the first non-hex
    // character.
    std::optional<std::string> read_chunked()
    {
        std::string body;
        for (;;) {
            auto size_line = read_line();
            if (!size_line)
                return std::nullopt;
            // A size line with no hex digits parses as 0 and so ends the body as the last chunk
            // would.
            size_t size = std::strtoul(size_line->c_str(), nullptr, 16);
            if (size == 0) {
                // Trailer fields up to the blank line.
                for (;;) {
                    auto trailer = read_line();
                    if (!trailer)
                        return std::nullopt;
                    if (trailer->empty())
                        return body;
                }
            }
            // The extra 2 bytes take the chunk's closing CRLF out of the buffer; only the first
            // size bytes go into the body.
            auto chunk = read_exactly(size + 2);
            if (!chunk)
                return std::nullopt;
            body.append(*chunk, 0, size);
        }
    }

private:
    bool fill()
    {
        // Each call appends whatever one recv returned, which need not be a whole request.
        char chunk[65536];
        for (;;) {
            ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            // n == 0 means the peer closed; that and an error both end reading.
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
    }

    int m_fd;
    // Bytes received but not yet handed out; they carry over between requests on a kept-alive
    // connection.
    std::string m_buffer;
};

// Splits the request line at its first and last space: "GET /a?b=1 HTTP/1.1" gives method GET,
// target /a?b=1 and path /a. A line with a single space gives nullopt.
std::optional<RecordedRequest> parse_head(const std::string& head)
{
    RecordedRequest request;
    size_t line_end = head.find("\r\n");
    std::string_view request_line(head.data(), line_end);
    size_t first_space = request_line.find(' ');
    size_t second_space = request_line.rfind(' ');
    if (first_space == std::string_view::npos || second_space == first_space)
        return std::nullopt;
    request.method = std::string(request_line.substr(0, first_space));
    request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    // With no "?", find gives npos and substr keeps the whole target.
    request.path = request.target.substr(0, request.target.find('?'));

    // Each header line runs to the next CRLF; the empty line of the terminating CRLFCRLF ends the
    // loop.
    size_t position = line_end + 2;
    while (position < head.size()) {
        size_t end = head.find("\r\n", position);
        std::string_view line(head.data() + position, end - position);
        position = end + 2;
        if (line.empty())
            break;
        size_t colon = line.find(':');
        // A header line without a colon rejects the whole request, and serve then ends the
        // connection.
        if (colon == std::string_view::npos)
            return std::nullopt;
        // The name keeps its spelling and case as sent, only blanks around the value are trimmed,
        // and repeated names are all kept in order.
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
    }
    return request;
}

} // namespace

// Names come in arrival order, repeats included.
std::vector<std::string> RecordedRequest::header_names() const
{
    std::vector<std::string> names;
    for (const auto& [name, value] : headers)
        names.push_back(name);
    return names;
}

// A linear scan, so the first of repeated headers wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [header_name, value] : headers) {
        if (same_name(header_name, name))
            return value;
    }
    return std::nullopt;
}

// json and redirect build on this and add one header each.
ScriptedReply ScriptedReply::text(int status, std::string body)
{
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

ScriptedReply ScriptedReply::json(int status, std::string body)
{
    return text(status, std::move(body)).header("Content-Type", "application/json");
}

// The body is empty and Location is sent exactly as given, relative or absolute.
ScriptedReply ScriptedReply::redirect(int status, std::string location)
{
    return text(status).header("Location", std::move(location));
}

// The lvalue overload chains on a named reply; the rvalue overload forwards here and moves the
// result, so a chain on a temporary from text, json or redirect can still be returned by value.
ScriptedReply& ScriptedReply::header(std::string name, std::string value) &
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

ScriptedReply&& ScriptedReply::header(std::string name, std::string value) &&
{
    return std::move(header(std::move(name), std::move(value)));
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reads back.
TestHttpServer::TestHttpServer(std::string listen_address)
    : m_address(std::move(listen_address))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::inet_pton(AF_INET, m_address.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("the test server was given no IPv4 address: " + m_address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("the test server could not listen on " + m_address);
    // sin_port comes back in network byte order.
    m_port = ntohs(address.sin_port);
    // Started last, once the listener and the wake pipe it polls both exist.
    m_accept_thread = std::thread([this] { accept_loop(); });
}

// The order matters. Setting m_stopping and shutting every open socket under the mutex makes
// blocked recv and send calls return. Joining the accept thread before the connection threads
// means m_connection_threads no longer grows while it is walked.
TestHttpServer::~TestHttpServer()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        for (int fd : m_open_connections)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes wait_or_stop and hold_body, whose predicates now see m_stopping.
    m_stopping_signal.notify_all();
    // Any byte will do; the accept loop only needs the pipe to become readable.
    char wake = 1;
    (void)!::write(m_wake[1], &wake, 1);
    m_accept_thread.join();
    // No new connection thread starts once the accept loop has ended.
    for (auto& thread : m_connection_threads)
        thread.join();
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string TestHttpServer::origin() const
{
    return "http://" + m_address + ":" + std::to_string(m_port);
}

std::string TestHttpServer::url(std::string_view target) const
{
    return origin() + std::string(target);
}

void TestHttpServer::reply(std::string path, ScriptedReply reply)
{
    // Wraps the fixed reply as a handler that returns a copy of it for each request.
    handle(std::move(path), [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void TestHttpServer::handle(std::string path, Handler handler)
{
    std::lock_guard guard(m_mutex);
    // Matched on the exact path, query excluded; registering a path again replaces its handler.
    m_handlers[std::move(path)] = std::move(handler);
}

void TestHttpServer::clear()
{
    std::lock_guard guard(m_mutex);
    // Connection numbering and open connections are left as they are.
    m_handlers.clear();
    m_requests.clear();
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard guard(m_mutex);
    // Returns a copy, so callers read it without holding the lock while server threads keep
    // appending.
    return m_requests;
}

std::vector<RecordedRequest> TestHttpServer::requests_to(std::string_view path) const
{
    std::vector<RecordedRequest> matching;
    // Works on a copy taken under the lock, so moving entries out leaves m_requests untouched.
    for (auto& request : requests()) {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

std::optional<TestHttpServer::Handler> TestHttpServer::handler_for(const std::string& path) const
{
    std::lock_guard guard(m_mutex);
    auto found = m_handlers.find(path);
    if (found == m_handlers.end())
        return std::nullopt;
    // The handler is copied out so it runs after the lock is released; a handler that called back
    // into the server would otherwise block on this non-recursive mutex.
    return found->second;
}

void TestHttpServer::wait_or_stop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_mutex);
    // Returns early once the server starts stopping, so a long delay does not hold up the
    // destructor.
    m_stopping_signal.wait_for(lock, delay, [&] { return m_stopping; });
}

void TestHttpServer::hold_body(int connection, std::chrono::milliseconds hold)
{
    std::unique_lock lock(m_mutex);
    // HOLD_FOREVER takes the untimed wait, which ends only when the server stops.
    if (hold == ScriptedReply::HOLD_FOREVER)
        m_stopping_signal.wait(lock, [&] { return m_stopping; });
    else
        m_stopping_signal.wait_for(lock, hold, [&] { return m_stopping; });
    // The connection stops counting as holding once the wait ends, whether by timeout or by stop.
    m_holding_connections.erase(connection);
}

bool TestHttpServer::holds_body_on(int connection) const
{
    std::lock_guard guard(m_mutex);
    // Keyed by the connection number seen in RecordedRequest::connection, not by socket.
    return m_holding_connections.contains(connection);
}

// Polls the listener and the wake pipe together, so the destructor can end a wait that has no
// timeout.
void TestHttpServer::accept_loop()
{
    for (;;) {
        pollfd watched[2] = { { m_listener, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
        // Any poll error other than an interrupted call ends accepting.
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        // Any event on the pipe means the server is stopping, and it takes precedence over a
        // pending connection.
        if (watched[1].revents)
            return;
        if (!(watched[0].revents & POLLIN))
            continue;
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Checking m_stopping under the lock the destructor takes means a socket accepted during
        // shutdown is closed, rather than getting a thread whose socket nothing would shut down.
        std::lock_guard guard(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_open_connections.insert(fd);
        // Numbering starts at 1 and keeps counting across clear().
        int connection = ++m_accepted;
        // Threads are kept so the destructor can join them.
        m_connection_threads.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

// Answers requests one after another on one connection until the peer closes, a head or body is
// malformed or cut short, a send fails, or the reply closes the connection.
void TestHttpServer::serve(int fd, int connection_number)
{
    Connection connection(fd);
    for (;;) {
        auto head = connection.read_head();
        if (!head)
            break;
        auto request = parse_head(*head);
        if (!request)
            break;
        // The interim response goes out before the body is read, since a client waiting for it
        // would not send the body.
        if (auto expect = request->header("Expect"); expect && same_name(*expect, "100-continue"))
            send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        // A request with neither body header keeps this empty body.
        std::optional<std::string> body = std::string();
        // Chunked wins when both headers are present; a Content-Length that is not a number reads
        // as 0.
        if (auto encoding = request->header("Transfer-Encoding"); encoding && same_name(*encoding, "chunked"))
            body = connection.read_chunked();
        else if (auto length = request->header("Content-Length"))
            body = connection.read_exactly(std::strtoull(length->c_str(), nullptr, 10));
        if (!body)
            break;
        request->body = std::move(*body);
        request->connection = connection_number;
        {
            std::lock_guard guard(m_mutex);
            // Recorded before the handler runs, so the test sees it even if the reply is delayed
            // or never completes.
            m_requests.push_back(*request);
        }

        auto handler = handler_for(request->path);
        // A handler runs on this connection's thread, outside the lock.
        ScriptedReply reply = handler ? (*handler)(*request) : ScriptedReply::text(404);
        if (reply.delay.count() > 0)
            wait_or_stop(reply.delay);

        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_phrase(reply.status)) + "\r\n";
        // A scripted Content-Length is sent as given and replaces the computed one, so a test can
        // announce a length other than the body's.
        bool has_length = false;
        for (const auto& [name, value] : reply.headers) {
            has_length = has_length || same_name(name, "Content-Length");
            out += name + ": " + value + "\r\n";
        }
        // An endless body is announced as chunked; otherwise the full body's length is announced,
        // even when drop_mid_body sends only half.
        if (reply.endless_body)
            out += "Transfer-Encoding: chunked\r\n";
        else if (!has_length)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        // The request header is compared exactly, so only the spelling "close" ends the
        // connection; a half or endless body always ends it.
        bool closing = reply.close_connection || reply.drop_mid_body || reply.endless_body || request->header("Connection") == "close";
        if (closing)
            out += "Connection: close\r\n";
        out += "\r\n";
        if (reply.endless_body) {
            // Each chunk announces 10000 in hex, 65536 bytes, carries that many bytes and ends
            // with CRLF.
            const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
            // Ends when the client closes the connection, or the server stops.
            for (bool sent = send_all(fd, out); sent;)
                sent = send_all(fd, chunk);
            // An endless reply always ends the connection.
            break;
        }
        if (reply.hold_body) {
            // Holding from before the head goes out, so that a client that returns on the
            // head alone finds the body still held.
            {
                std::lock_guard guard(m_mutex);
                m_holding_connections.insert(connection_number);
            }
            // When the head cannot be sent, the hold is undone so holds_body_on does not report a
            // connection that is gone.
            if (!send_all(fd, out)) {
                std::lock_guard guard(m_mutex);
                m_holding_connections.erase(connection_number);
                break;
            }
            // Returns when the hold elapses or the server stops; the body is sent after that
            // either way.
            hold_body(connection_number, *reply.hold_body);
            // The head has already gone out, so only the body remains to send.
            out.clear();
        }
        // Half rounds down: a 5-byte body sends 2 bytes under a Content-Length of 5, and then the
        // connection closes.
        out += reply.drop_mid_body ? reply.body.substr(0, reply.body.size() / 2) : reply.body;
        if (!send_all(fd, out) || closing)
            break;
    }
    ::shutdown(fd, SHUT_RDWR);
    // The socket leaves m_open_connections under the lock before it is closed, so the destructor
    // never shuts a descriptor number the system may have handed out again.
    std::lock_guard guard(m_mutex);
    m_open_connections.erase(fd);
    ::close(fd);
}

} // namespace lumivane::test_support
