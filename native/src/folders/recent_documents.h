#pragma once

// The account's recent documents, as the home page lists them beside the library folders.

#include "core/result.h"
#include "folders/library_view.h"
#include "http/response.h"
#include "state/http_session.h"

#include <vector>

namespace lumivane::folders {

// The reply of the recent-documents request: one required member "documents", an array of
// any JSON values; other members are ignored.
struct RecentDocumentsBody {
    std::vector<CloudDocument> documents;
};

// Each element is kept as the service sent it, whatever it holds. A body that broke off
// fails with the client's text; any other form (no "documents", not an array, null, a
// second "documents", not JSON) with "error decoding response body".
Result<RecentDocumentsBody> read_recent_documents_body(const http::Response& response);

// GET BASE_URL/en/document/recent?limit=50 with the session's cookies. Fails with
// "Network error: {}", "Could not load your files (HTTP {}).", the client's text for a body
// that broke off, or the decoding text.
// Logs nothing: the listing reports the failure.
Result<std::vector<CloudDocument>> fetch_recent_documents(HttpSession& session);

} // namespace lumivane::folders
