#include "http/http_client.h"

#include "core/ascii.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <mutex>

namespace lumivane::http {

namespace {

// libcurl treats 0 as "use the built-in 300 s", so "no connect time-out" is spelled as a
// span no connection attempt can reach (about a century).
constexpr long CONNECT_WITHOUT_LIMIT_MS = 100L * 365 * 24 * 3600 * 1000;

// A large body goes out in larger pieces than libcurl's 64 KiB: each piece costs a copy
// into libcurl's buffer plus a poll and a send, and a larger piece cuts the calls to the
// system (which are dear on a virtual machine) without leaving the CPU's caches.
constexpr long LARGE_BODY_PIECE = 512L << 10;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Hands the pieces of a body to libcurl in order, and back to the start when libcurl must
// send it again on a fresh connection. A file piece that fails to read stops the transfer
// there, before the request is complete, and its error becomes the request's.
class BodyReader {
public:
    explicit BodyReader(std::vector<BodyPiece> pieces)
        : m_pieces(std::move(pieces))
    {
    }

    curl_off_t size() const
    {
        curl_off_t total = 0;
        for (const auto& piece : m_pieces)
            total += static_cast<curl_off_t>(piece.size());
        return total;
    }

    const std::optional<Error>& failure() const { return m_failure; }

    static size_t read(char* buffer, size_t size, size_t count, void* self)
    {
        return static_cast<BodyReader*>(self)->fill(buffer, size * count);
    }

    static int seek(void* self, curl_off_t offset, int origin)
    {
        if (origin != SEEK_SET || offset < 0)
            return CURL_SEEKFUNC_CANTSEEK;
        auto& reader = *static_cast<BodyReader*>(self);
        reader.m_index = 0;
        reader.m_offset = 0;
        auto remaining = static_cast<std::uint64_t>(offset);
        while (reader.m_index < reader.m_pieces.size() && remaining >= reader.m_pieces[reader.m_index].size()) {
            remaining -= reader.m_pieces[reader.m_index].size();
            ++reader.m_index;
        }
        if (reader.m_index == reader.m_pieces.size() && remaining > 0)
            return CURL_SEEKFUNC_FAIL;
        reader.m_offset = remaining;
        return CURL_SEEKFUNC_OK;
    }

private:
    size_t fill(char* buffer, size_t capacity)
    {
        size_t filled = 0;
        while (filled < capacity && m_index < m_pieces.size()) {
            const auto& piece = m_pieces[m_index];
            auto wanted = static_cast<size_t>(std::min<std::uint64_t>(piece.size() - m_offset, capacity - filled));
            size_t n = wanted;
            if (piece.file) {
                auto read = piece.file->read_at(m_offset, buffer + filled, wanted);
                if (read.is_error() || read.value() < wanted) {
                    m_failure = read.is_error() ? read.release_error() : Error(std::string(FILE_CHANGED));
                    return CURL_READFUNC_ABORT;
                }
            } else {
                std::copy_n(piece.bytes.data() + m_offset, n, buffer + filled);
            }
            filled += n;
            m_offset += n;
            if (m_offset == piece.size()) {
                ++m_index;
                m_offset = 0;
            }
        }
        return filled;
    }

    std::vector<BodyPiece> m_pieces;
    size_t m_index { 0 };
    std::uint64_t m_offset { 0 };
    std::optional<Error> m_failure;
};

std::vector<BodyPiece> body_pieces(const Body& body)
{
    if (auto* text = std::get_if<std::string>(&body))
        return { { *text } };
    if (auto* form = std::get_if<MultipartForm>(&body))
        return form->pieces();
    return {};
}

// What one exchange has received so far. The head is complete at the blank line after a
// final status line; from then on the reply stands, whatever happens to the body.
struct Reply {
    std::string_view method;
    ReplyBody wanted { ReplyBody::Read };
    int status { 0 };
    std::vector<Header> headers;
    bool head_complete { false };
    bool keeps_body { true };
    std::optional<std::uint64_t> announced; // the body's length, when the head says
    size_t discarded { 0 };
    std::string body;
    std::optional<Error> failure; // why the wanted body stopped short
};

bool is_redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool has_location(const std::vector<Header>& headers)
{
    return std::any_of(headers.begin(), headers.end(), [](const Header& field) { return ascii::equals_ignoring_case(field.name, "Location"); });
}

// A redirect hop's body is never anyone's.
bool wants_body(ReplyBody wanted, int status, const std::vector<Header>& headers)
{
    if (is_redirect(status) && has_location(headers))
        return false;
    return wanted.wants(status);
}

// How many body bytes the head announces, when it says: a Content-Length without chunked
// framing, or none at all for the statuses and methods that have no body.
std::optional<std::uint64_t> announced_length(std::string_view method, int status, const std::vector<Header>& headers)
{
    if (method == "HEAD" || status == 204 || status == 304)
        return 0;
    std::optional<std::uint64_t> length;
    for (const auto& field : headers) {
        if (ascii::equals_ignoring_case(field.name, "Transfer-Encoding"))
            return std::nullopt;
        if (ascii::equals_ignoring_case(field.name, "Content-Length")) {
            std::uint64_t value = 0;
            auto [end, problem] = std::from_chars(field.value.data(), field.value.data() + field.value.size(), value);
            if (problem != std::errc() || end != field.value.data() + field.value.size())
                return std::nullopt;
            length = value;
        }
    }
    return length;
}

// "HTTP/1.1 200 OK": the number after the first blank, 0 when there is none.
int status_of(std::string_view status_line)
{
    int status = 0;
    auto blank = status_line.find(' ');
    for (size_t at = blank == std::string_view::npos ? status_line.size() : blank + 1; at < status_line.size() && status_line[at] >= '0' && status_line[at] <= '9'; ++at)
        status = status * 10 + (status_line[at] - '0');
    return status;
}

size_t on_header_line(char* data, size_t size, size_t count, void* target)
{
    auto& reply = *static_cast<Reply*>(target);
    const size_t taken = size * count;
    std::string_view line(data, taken);
    if (line.starts_with("HTTP/")) {
        // A new head (after an interim 1xx reply): only the last one counts.
        reply.headers.clear();
        reply.status = status_of(line);
        return taken;
    }
    // Trailer fields after a chunked body are not part of the head.
    if (reply.head_complete)
        return taken;
    bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty()) {
        if (reply.status >= 200) {
            reply.head_complete = true;
            reply.keeps_body = wants_body(reply.wanted, reply.status, reply.headers);
            reply.announced = announced_length(reply.method, reply.status, reply.headers);
        }
        return taken;
    }
    std::string_view content = ascii::trim_blanks(line);
    if (content.empty())
        return taken;
    if (continuation && !reply.headers.empty()) {
        // An obsolete folded line continues the previous field.
        reply.headers.back().value += " " + std::string(content);
        return taken;
    }
    size_t colon = content.find(':');
    if (colon != std::string_view::npos)
        reply.headers.push_back({ std::string(ascii::trim_blanks(content.substr(0, colon))), std::string(ascii::trim_blanks(content.substr(colon + 1))) });
    return taken;
}

// A body nobody wants is dropped as it comes and never waited for. What arrived with the
// head is drained, so that the connection can carry the next request when that was the
// whole body; past this much the transfer stops anyway.
constexpr size_t DRAINED_AT_MOST = 64 * 1024;

// libcurl calls this after every round of reading, before it waits for more. Once the head
// of a reply whose body is unwanted is in, the transfer ends here unless the whole body
// has already arrived: the reply stands on its head, and a connection left mid-body is
// closed rather than kept.
int on_progress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto& reply = *static_cast<const Reply*>(target);
    if (!reply.head_complete || reply.keeps_body)
        return 0;
    bool whole_body_in = reply.announced && reply.discarded >= *reply.announced;
    return whole_body_in ? 0 : 1;
}

size_t on_body_data(char* data, size_t size, size_t count, void* target)
{
    auto& reply = *static_cast<Reply*>(target);
    const size_t taken = size * count;
    if (reply.keeps_body) {
        reply.body.append(data, taken);
        return taken;
    }
    reply.discarded += taken;
    return reply.discarded <= DRAINED_AT_MOST ? taken : 0;
}

bool append_field(HeaderList& list, const std::string& line)
{
    curl_slist* extended = curl_slist_append(list.get(), line.c_str());
    if (!extended)
        return false;
    (void)list.release();
    list.reset(extended);
    return true;
}

// The fields in the request's order, then the client's own where the request set none.
// An empty value is written "Name;", libcurl's way of sending a field with no value.
Result<HeaderList> wire_fields(const Headers& fields, const std::string& user_agent, const std::optional<std::string>& cookies)
{
    HeaderList list;
    auto add = [&](std::string_view name, std::string_view value) {
        std::string line(name);
        line += value.empty() ? ";" : ": ";
        line += value;
        return append_field(list, line);
    };
    bool ok = true;
    for (const auto& field : fields)
        ok = ok && add(field.name, field.value);
    if (!fields.contains("User-Agent"))
        ok = ok && add("User-Agent", user_agent);
    if (!fields.contains("Accept"))
        ok = ok && add("Accept", "*/*");
    if (cookies && !fields.contains("Cookie"))
        ok = ok && add("Cookie", *cookies);
    // "Name:" removes a field libcurl would add: its form Content-Type for a body without
    // one, and the Expect that would make it wait for an interim reply.
    if (!fields.contains("Content-Type"))
        ok = ok && append_field(list, "Content-Type:");
    if (!fields.contains("Expect"))
        ok = ok && append_field(list, "Expect:");
    if (!ok)
        return Error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    return list;
}

// The exchange's outcome once libcurl is done with it.
Result<Reply> finished(Reply reply, CURLcode code, const char* error_text)
{
    if (code == CURLE_OK)
        return reply;
    Error failure(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    if (!reply.head_complete)
        return failure;
    if (reply.keeps_body)
        reply.failure = std::move(failure);
    return reply;
}

std::once_flag global_init_once;

} // namespace

// Connections are reused through a pool of idle easy handles, each of which keeps its own
// connections alive: libcurl cannot share one connection cache between threads that work
// at the same time (its known bug "A shared connection cache is not thread-safe"). DNS
// answers and TLS sessions are shared, under locks.
struct HttpClient::Shared {
    static constexpr size_t MAX_IDLE_HANDLES = 8;

    std::shared_ptr<CookieStore> cookies;
    std::string user_agent;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::unique_ptr<CURLSH, ShareDeleter> share;
    std::mutex idle_mutex;
    std::vector<EasyHandle> idle; // destroyed before the share they use

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<Shared*>(self)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<Shared*>(self)->locks[static_cast<size_t>(data)].unlock();
    }

    EasyHandle take_handle()
    {
        {
            std::lock_guard guard(idle_mutex);
            if (!idle.empty()) {
                EasyHandle handle = std::move(idle.back());
                idle.pop_back();
                return handle;
            }
        }
        return EasyHandle(curl_easy_init());
    }

    // Forgets the handle's options (its connections stay open) and keeps it for reuse.
    void return_handle(EasyHandle handle)
    {
        curl_easy_reset(handle.get());
        std::lock_guard guard(idle_mutex);
        if (idle.size() < MAX_IDLE_HANDLES)
            idle.push_back(std::move(handle));
    }

    // One exchange with the server: no redirect is followed here. Fails only when no whole
    // head arrived; a body that broke off after it is kept as the reply's body error.
    Result<Reply> perform(const std::string& method, const Url& url, const Headers& fields, const Body* body, ReplyBody wanted, FailedAt& failed_at);
};

Result<Reply> HttpClient::Shared::perform(const std::string& method, const Url& url, const Headers& fields, const Body* body, ReplyBody wanted, FailedAt& failed_at)
{
    EasyHandle easy = take_handle();
    if (!easy)
        return Error(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* handle = easy.get();

    auto list = TRY(wire_fields(fields, user_agent, cookies->cookie_header(url)));
    std::string target = url.to_string();
    char error_text[CURL_ERROR_SIZE] = {};
    Reply reply;
    reply.method = method;
    reply.wanted = wanted;
    BodyReader reader(body ? body_pieces(*body) : std::vector<BodyPiece> {});

    curl_easy_setopt(handle, CURLOPT_SHARE, share.get());
    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_WITHOUT_LIMIT_MS);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_data);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &reply);

    if (body) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, reader.size());
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, BodyReader::read);
        curl_easy_setopt(handle, CURLOPT_READDATA, &reader);
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, BodyReader::seek);
        curl_easy_setopt(handle, CURLOPT_SEEKDATA, &reader);
        if (reader.size() > LARGE_BODY_PIECE)
            curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, LARGE_BODY_PIECE);
        if (method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    } else {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode code = curl_easy_perform(handle);
    return_handle(std::move(easy));
    if (reader.failure()) {
        failed_at = FailedAt::BodyFile;
        return *reader.failure();
    }
    return finished(std::move(reply), code, error_text);
}

Result<HttpClient> HttpClient::create(std::shared_ptr<CookieStore> cookie_store, std::string user_agent)
{
    CURLcode init = CURLE_OK;
    std::call_once(global_init_once, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init != CURLE_OK)
        return Error(curl_easy_strerror(init));
    if (!cookie_store)
        return Error("the HTTP client needs a cookie store");

    auto shared = std::make_unique<Shared>();
    shared->cookies = std::move(cookie_store);
    shared->user_agent = std::move(user_agent);
    shared->share.reset(curl_share_init());
    if (!shared->share)
        return Error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    CURLSH* share = shared->share.get();
    CURLSHcode code = CURLSHE_OK;
    for (auto data : { CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION }) {
        if (code == CURLSHE_OK)
            code = curl_share_setopt(share, CURLSHOPT_SHARE, data);
    }
    if (code == CURLSHE_OK)
        code = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, Shared::lock);
    if (code == CURLSHE_OK)
        code = curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, Shared::unlock);
    if (code == CURLSHE_OK)
        code = curl_share_setopt(share, CURLSHOPT_USERDATA, shared.get());
    if (code != CURLSHE_OK)
        return Error(curl_share_strerror(code));
    return HttpClient(std::move(shared));
}

HttpClient::HttpClient(std::unique_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const std::shared_ptr<CookieStore>& HttpClient::cookie_store() const
{
    return m_shared->cookies;
}

Result<Response> HttpClient::send(const Request& request, FailedAt* failed_at) const
{
    FailedAt ignored = FailedAt::Exchange;
    FailedAt& failure_place = failed_at ? *failed_at : ignored;
    failure_place = FailedAt::Exchange;
    if (request.failure())
        return *request.failure();
    auto url = TRY(Url::parse(request.url()));
    std::string method = request.method();
    Headers fields = request.header_list();
    bool with_body = request.has_body();
    // A reply that comes after the store was cleared (a sign-out) stores none of its cookies.
    auto sent_at = m_shared->cookies->clearings();

    for (int redirects = 0;; ++redirects) {
        auto reply = TRY(m_shared->perform(method, url, fields, with_body ? &request.body() : nullptr, request.reply_body(), failure_place));
        Headers reply_fields(std::move(reply.headers));
        m_shared->cookies->store_response_cookies(url, reply_fields.get_all("Set-Cookie"), sent_at);

        auto location = reply_fields.get("Location");
        auto next = is_redirect(reply.status) && location ? url.resolve(*location) : Result<Url>(Error("no redirect"));
        if (next.is_error()) {
            Response response { reply.status, std::move(reply_fields), std::move(reply.body), url.to_string() };
            if (reply.failure)
                response.body = std::move(*reply.failure);
            return response;
        }
        if (redirects == MAX_REDIRECTS)
            return Error(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));

        // 301, 302 and 303 go on as a GET without the body (HEAD stays HEAD); 307 and 308
        // repeat the request as it was.
        if (reply.status == 301 || reply.status == 302 || reply.status == 303) {
            with_body = false;
            for (auto name : { "Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding" })
                fields.remove(name);
            if (method != "GET" && method != "HEAD")
                method = "GET";
        }
        auto next_url = next.release_value();
        // The anti-forgery token belongs to the origin that set it: a hop to another origin
        // does not carry it on.
        if (!hop_keeps_origin(url, next_url))
            fields.remove("X-XSRF-TOKEN");
        url = std::move(next_url);
    }
}

bool hop_keeps_origin(const Url& from, const Url& to)
{
    return from.scheme() == to.scheme() && from.authority() == to.authority();
}

} // namespace lumivane::http
