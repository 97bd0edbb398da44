#pragma once

// Uploading a local PDF to the service, which answers with the new document's uuid.

#include "core/result.h"
#include "http/response.h"
#include "runtime/task_runtime.h"
#include "state/http_session.h"

#include <filesystem>
#include <optional>
#include <string>

namespace lumivane::auth {

// The reply of a successful upload; other members are ignored.
struct UploadBody {
    std::optional<std::string> uuid; // absent or null: none
};

// The body as an UploadBody. A body that broke off fails with the client's text; any other
// form ("uuid" twice, not one JSON object, "uuid" neither text nor null) with "error
// decoding response body". Keys beside "uuid" may be anything.
Result<UploadBody> read_upload_body(const http::Response& response);

// The name the part carries: the path's last component as text, or "document.pdf" when
// there is none (a root, or a path ending in "..").
std::string upload_file_name(const std::filesystem::path& path);

// Reads the file to its end on the runtime's blocking pool, so that nothing is sent when it
// cannot be read whole, and posts it as the multipart field "file" (a regular file is read
// again from the file cache as it goes out). Answers the uuid, or a message meant for the
// user.
Result<std::string> upload_pdf(HttpSession& session, TaskRuntime& runtime, const std::filesystem::path& path);

} // namespace lumivane::auth
