/*
 * Sends the recent-documents request over the session's client and turns the reply into the
 * account's document list, giving each failure stage its own message.
 */
#include "folders/recent_documents.h"

#include "auth/service_requests.h"

#include <fmt/format.h>

namespace lumivane::folders {

Result<RecentDocumentsBody> read_recent_documents_body(const http::Response& response)
{
    auto document = TRY(http::decode_json_body(response, { "documents" }));
    // Any top-level JSON type other than an object, or an object without a "documents" array,
    // answers DECODE_ERROR.
    if (!document.is_object())
        return Error(std::string(http::DECODE_ERROR));
    auto documents = document.find("documents");
    if (documents == document.end() || !documents->is_array())
        return Error(std::string(http::DECODE_ERROR));
    RecentDocumentsBody body;
    body.documents.reserve(documents->size());
    // The elements are moved out of the local parsed document instead of being copied.
    for (auto& element : *documents)
        body.documents.push_back(std::move(element));
    return body;
}

Result<std::vector<CloudDocument>> fetch_recent_documents(HttpSession& session)
{
    auto response = session.client.send(auth::recent_documents_request());
    // A transport failure gets the "Network error: " prefix.
    if (response.is_error())
        return Error(fmt::format("Network error: {}", response.error().message()));
    // A non-success status, such as 404, answers "Could not load your files (HTTP 404)." without
    // reading the body.
    if (!response.value().is_success())
        return Error(fmt::format("Could not load your files (HTTP {}).", response.value().status));
    auto body = TRY(read_recent_documents_body(response.value()));
    return std::move(body.documents);
}

} // namespace lumivane::folders
