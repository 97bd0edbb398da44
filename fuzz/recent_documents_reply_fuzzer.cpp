// One reply body through the recent documents' reader (RecentDocumentsBody).
//
// Checked against the plain JSON reader: the documents are the elements of the top-level
// "documents" array, each as the document gives it, whatever else the body repeats; a body
// without such an array, one that is no JSON object, or one that gives "documents" twice
// at the top is a decoding error.

#include "folders/recent_documents.h"
#include "support/fuzz_support.h"
#include "support/json_oracle.h"

using namespace lumivane;
using lumivane::fuzz::as_text;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    auto [response, reading] = fuzz::read_reply(as_text(data, size), { "documents" });
    auto recent = folders::read_recent_documents_body(response);
    const auto& document = reading.document;
    auto found = reading.is_json() && document.is_object() ? document.find("documents") : document.end();
    if (!reading.is_json() || !document.is_object() || reading.repeats_at_top("documents") || found == document.end()
        || !found->is_array()) {
        FUZZ_CHECK(recent.is_error() && recent.error().message() == http::DECODE_ERROR);
        return 0;
    }
    FUZZ_CHECK(!recent.is_error());
    const auto& documents = recent.value().documents;
    FUZZ_CHECK(documents.size() == found->size());
    for (size_t i = 0; i < documents.size(); ++i)
        FUZZ_CHECK(documents[i] == (*found)[i]);
    return 0;
}
