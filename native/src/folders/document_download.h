#pragma once

// The one request that fetches a document's current PDF from the service, for the save in
// place and for save as.

#include "core/result.h"
#include "state/http_session.h"

#include <string>
#include <string_view>

namespace lumivane::folders {

// GET BASE_URL/api/document/{uuid}/download with the session's cookies and the XSRF token
// from the jar (never primed; empty when there is none). Answers the body's bytes, whatever
// they are, or "Network error: {}" / "Download failed: HTTP {}" (no body read) / the
// client's text for a body that broke off. Logs nothing.
//
// The uuid comes from a page, and every page may call the commands that download, so it
// is sent percent-encoded as one path segment: it can only ever name a document, never
// another of the service's endpoints.
Result<std::string> download_document(HttpSession& session, std::string_view uuid);

} // namespace lumivane::folders
