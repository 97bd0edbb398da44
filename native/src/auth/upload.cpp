/*
 * Uploads a local PDF and answers the service's uuid for it. The file is first read whole on the
 * runtime's blocking pool, and its last path component becomes the part's name. An XSRF token is
 * taken from the session, primed once if absent, and the multipart request goes out through the
 * session's client. A failure while the body file is sent keeps the file's own error text, and any
 * other transport failure gets a "Network error:" prefix. A non-success status becomes "Upload
 * failed: HTTP n", and a success must decode, through read_upload_body, to a reply with a uuid.
 */
#include "auth/upload.h"

#include "auth/service_requests.h"
#include "config/origins.h"
#include "core/path_names.h"
#include "core/file_for_sending.h"
#include "core/utf8.h"
#include "runtime/logging.h"

#include <fmt/format.h>

namespace lumivane::auth {

namespace {

constexpr std::string_view FALLBACK_FILE_NAME = "document.pdf";
constexpr std::string_view BACKGROUND_TASK_FAILED = "background task failed";

// An exception thrown by the read and a wait that yields nothing both become the same "background
// task failed" error, so no exception leaves the blocking pool.
Result<FileForSending> read_on_blocking_pool(TaskRuntime& runtime, const std::filesystem::path& path)
{
    // The path is captured by value, so the task owns its own copy while it runs on another
    // thread.
    auto answer = runtime.spawn_blocking([path]() -> Result<FileForSending> {
        try {
            return read_file_for_sending(path);
        } catch (...) {
            return Error(std::string(BACKGROUND_TASK_FAILED));
        }
    }).wait();
    if (!answer)
        return Error(std::string(BACKGROUND_TASK_FAILED));
    return std::move(*answer);
}

} // namespace

Result<UploadBody> read_upload_body(const http::Response& response)
{
    auto document = TRY(http::decode_json_body(response, { "uuid" }));
    if (!document.is_object())
        return Error(std::string(http::DECODE_ERROR));
    UploadBody body;
    if (auto uuid = document.find("uuid"); uuid != document.end() && !uuid->is_null()) {
        if (!uuid->is_string())
            return Error(std::string(http::DECODE_ERROR));
        body.uuid = uuid->get<std::string>();
    }
    return body;
}

// Splits only on '/', skips empty and "." components and keeps the last one left. For example,
// "/tmp/a.pdf/." gives "a.pdf", while "/" (no component) and "docs/.." (ends on "..") both fall
// back to "document.pdf".
std::string upload_file_name(const std::filesystem::path& path)
{
    std::string_view text = path.native();
    std::string_view last;
    size_t start = 0;
    // The `<=` lets the loop see the empty component after a trailing slash; end is clamped to the
    // size, so start passes the size after the last component and the loop ends.
    while (start <= text.size()) {
        size_t end = std::min(text.find('/', start), text.size());
        std::string_view component = text.substr(start, end - start);
        if (!component.empty() && component != ".")
            last = component;
        start = end + 1;
    }
    if (last.empty() || last == "..")
        return std::string(FALLBACK_FILE_NAME);
    return utf8::make_valid(last);
}

Result<std::string> upload_pdf(HttpSession& session, TaskRuntime& runtime, const std::filesystem::path& path)
{
    auto content = TRY(read_on_blocking_pool(runtime, path));
    auto file_name = upload_file_name(path);

    auto token = xsrf_token(session);
    // The token is primed at most once per upload; if it is still missing, an empty token is sent.
    if (!token) {
        prime_xsrf(session);
        token = xsrf_token(session);
    }

    http::MultipartForm form;
    // The file content is a variant, and whichever alternative it holds is moved into the form.
    std::visit([&](auto& file) { form.add_file("file", file_name, "application/pdf", std::move(file)); }, content);
    // Starts as Exchange; send may change it to tell where a failure happened.
    auto failed_at = http::HttpClient::FailedAt::Exchange;
    auto response = session.client.send(upload_request(token.value_or(""), std::move(form)), &failed_at);
    // A local file that fails while it is sent is a read error, told as the file's own text.
    if (response.is_error() && failed_at == http::HttpClient::FailedAt::BodyFile)
        return response.error();
    // Any other failure is reported as a network error with the client's message.
    if (response.is_error())
        return Error(fmt::format("Network error: {}", response.error().message()));

    int status = response.value().status;
    if (!response.value().is_success()) {
        log::warn(log::AUTH, "[upload] {} rejected {}: HTTP {}", config::BASE_URL(), path_text(path), status);
        return Error(fmt::format("Upload failed: HTTP {}", status));
    }
    auto body = TRY(read_upload_body(response.value()));
    // A null or absent "uuid" in an otherwise valid reply ends here.
    if (!body.uuid)
        return Error("Upload response missing uuid.");
    log::info(log::AUTH, "[upload] {} \u2192 uuid {}", path_text(path), *body.uuid);
    return std::move(*body.uuid);
}

} // namespace lumivane::auth
