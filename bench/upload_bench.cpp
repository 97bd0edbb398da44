// Upload throughput of upload_pdf against curl -F, and the client's peak extra memory.
//
// A sink server runs in a child process (so that its buffers do not count) on a loopback
// port: it answers the priming GET with an XSRF-TOKEN cookie and every upload with a
// uuid, reading and discarding the body. The file is uploaded alternately by curl and by
// upload_pdf; the best of each is compared, curl's as the transfer time it reports itself.
// Peak memory is the resident high-water mark
// of this process during one upload minus its resident size before it.

#include "process_memory.h"
#include "result_line.h"

#include "auth/service_requests.h"
#include "auth/upload.h"
#include "config/origins.h"
#include "core/file_for_sending.h"
#include "runtime/task_runtime.h"
#include "state/http_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using lumivane::bench::reset_peak;
using lumivane::bench::resident_kib;

bool send_all(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One request per connection: read the head, answer 100-continue, discard the body, reply.
void serve_one(int fd)
{
    std::string head;
    char buffer[1 << 16];
    size_t head_end = std::string::npos;
    while (head_end == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
        head_end = head.find("\r\n\r\n");
    }
    std::string lower = head.substr(0, head_end);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    unsigned long long length = 0;
    if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
        length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
    if (lower.find("\r\nexpect: 100-continue") != std::string::npos)
        send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    unsigned long long received = head.size() - (head_end + 4);
    while (received < length) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        received += static_cast<unsigned long long>(n);
    }
    bool priming = lower.starts_with("get ");
    std::string body = priming ? "<html></html>" : R"({"uuid":"bench-uuid"})";
    std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (priming)
        reply += "Set-Cookie: XSRF-TOKEN=bench; Path=/\r\n";
    reply += "\r\n" + body;
    send_all(fd, reply);
}

[[noreturn]] void run_sink(int listener)
{
    for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        serve_one(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// curl's own account of the transfer (-w %{time_total}: from the start of the request to
// the end of the reply, its reading of the file included), which leaves out what starting
// the process costs: exec, loading its libraries and setting up libcurl take as long as the
// whole transfer on a loaded machine, and upload_pdf is timed without any of that. The
// process's wall time is kept beside it for the text.
struct CurlTimes {
    double transfer;
    double process;
};

CurlTimes run_curl(const std::string& file, const std::string& url)
{
    int out[2];
    if (::pipe(out) != 0)
        std::exit(2);
    auto start = Clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::string form = "file=@" + file + ";type=application/pdf";
        ::execlp("curl", "curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "-F", form.c_str(), url.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    double process = seconds_since(start);
    char* end = nullptr;
    double transfer = std::strtod(said.c_str(), &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || end == said.c_str() || transfer <= 0) {
        std::fprintf(stderr, "curl failed\n");
        std::exit(2);
    }
    return { transfer, process };
}

// What upload_pdf does before it sends: reading the file to its end once, which proves
// that it reads whole.
double check_file(const std::string& file)
{
    auto start = Clock::now();
    auto ready = lumivane::read_file_for_sending(file);
    double took = seconds_since(start);
    if (ready.is_error())
        std::exit(2);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace lumivane;
    size_t size_mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    size_t size = size_mb * 1024 * 1024;

    // The sink server first, before this process starts any thread.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 2;
    pid_t sink = ::fork();
    if (sink == 0)
        run_sink(listener);
    ::close(listener);
    std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ::setenv("LUMIVANE_BASE_URL", origin.c_str(), 1);

    char pattern[] = "/tmp/lumivane-bench-XXXXXX";
    int fd = ::mkstemp(pattern);
    std::string file = pattern;
    {
        std::vector<char> chunk(1 << 20);
        std::mt19937 random(7);
        for (auto& c : chunk)
            c = static_cast<char>(random());
        for (size_t written = 0; written < size; written += chunk.size())
            (void)!::write(fd, chunk.data(), std::min(chunk.size(), size - written));
        ::close(fd);
    }

    auto session = HttpSession::create().release_value();
    TaskRuntime runtime;
    auth::ensure_xsrf_token(*session);
    std::string url = config::BASE_URL() + "/en/document/upload";

    double best_curl = 1e9, best_curl_process = 1e9, best_ours = 1e9, best_check = 1e9;
    long peak_extra_kib = 0;
    for (int run = 0; run < runs; ++run) {
        auto curl = run_curl(file, url);
        best_curl = std::min(best_curl, curl.transfer);
        best_curl_process = std::min(best_curl_process, curl.process);

        long before = resident_kib("VmRSS:");
        reset_peak();
        auto start = Clock::now();
        auto uuid = auth::upload_pdf(*session, runtime, file);
        double took = seconds_since(start);
        long peak = resident_kib("VmHWM:");
        if (uuid.is_error()) {
            std::fprintf(stderr, "upload_pdf failed: %s\n", uuid.error().message().c_str());
            return 2;
        }
        best_ours = std::min(best_ours, took);
        best_check = std::min(best_check, check_file(file));
        peak_extra_kib = std::max(peak_extra_kib, peak - before);
    }

    ::kill(sink, SIGTERM);
    ::waitpid(sink, nullptr, 0);
    ::unlink(file.c_str());

    double ratio = best_curl / best_ours;
    double memory = static_cast<double>(peak_extra_kib) * 1024.0 / static_cast<double>(size);
    std::printf("file: %zu MB, runs: %d\n", size_mb, runs);
    std::printf("curl -F:    %.3f s (%.0f MB/s); the whole process: %.3f s\n", best_curl, static_cast<double>(size_mb) / best_curl, best_curl_process);
    std::printf("upload_pdf: %.3f s (%.0f MB/s)\n", best_ours, static_cast<double>(size_mb) / best_ours);
    std::printf("  of which the check that the file reads whole takes about %.3f s\n", best_check);
    std::printf("throughput ratio (upload_pdf / curl): %.2f (target >= 0.9)\n", ratio);
    std::printf("peak extra memory: %.1f MB = %.2f x file size (target <= 1.2)\n", static_cast<double>(peak_extra_kib) / 1024.0, memory);
    double megabytes = static_cast<double>(size) / 1e6;
    bool pass = bench::report({ "upload_bench", "upload_pdf throughput", "MB/s", megabytes / best_ours, "curl -F", megabytes / best_curl, bench::Bound::AtLeast, 0.9 });
    pass &= bench::report({ "upload_bench", "peak extra memory", "MB", static_cast<double>(peak_extra_kib) * 1024.0 / 1e6,
        "file size", megabytes, bench::Bound::AtMost, 1.2 });
    return pass ? 0 : 1;
}
