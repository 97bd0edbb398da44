#include "folders/document_download.h"

#include "auth/service_requests.h"
#include "core/percent_encoding.h"

#include <fmt/format.h>

namespace lumivane::folders {

Result<std::string> download_document(HttpSession& session, std::string_view uuid)
{
    auto token = auth::xsrf_token(session).value_or("");
    auto response = session.client.send(auth::download_request(percent_encode_segment(uuid), token));
    if (response.is_error())
        return Error(fmt::format("Network error: {}", response.error().message()));
    if (!response.value().is_success())
        return Error(fmt::format("Download failed: HTTP {}", response.value().status));
    // The client's own text when the body broke off, without the network prefix.
    return std::move(response.value().body);
}

} // namespace lumivane::folders
