/*
 * Serves pages on the shell's own URI scheme from assets built into the program.
 * register_local_scheme makes on_request the scheme's handler and marks the scheme secure and
 * CORS-enabled on the context's security manager. on_request accepts only a URL that parses and
 * names LOCAL_HOST. It looks the request path up through assets::serve_asset and finishes the
 * request once, with a 200 response or a G_IO_ERROR_NOT_FOUND error.
 */
#include "local_scheme.h"

#include "core/url.h"
#include "embedded_assets.h"
#include "glib_ptr.h"
#include "window/main_window.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

namespace lumivane::shell {

namespace {

// Every failure reaches the engine as a G_IO_ERROR; code picks the GIOErrorEnum value and message
// becomes the error's text.
void finish_with_error(WebKitURISchemeRequest* request, int code, const std::string& message)
{
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer)
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A null URI becomes the empty string, so parse always gets a valid C string.
    auto url = Url::parse(uri ? uri : "");
    // An unparsable URL or any other host on this scheme is refused before the path is looked at.
    if (url.is_error() || url.value().host() != std::string(LOCAL_HOST)) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "only lumivane://localhost serves pages");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = assets::serve_asset(path ? path : "", [](std::string_view key) { return find_compressed_asset(key); });
    if (served.is_error()) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, served.error().message());
        return;
    }

    // The body goes on the heap so its bytes outlive this call: the GBytes borrows body->data(),
    // and its free function deletes the string once the last reference to the bytes is gone.
    auto* body = new std::string(std::move(served.value().body));
    auto size = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    // The memory stream keeps its own reference to the bytes, so this one is dropped; the string
    // lives until the stream releases them.
    g_bytes_unref(bytes);

    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    // Copied into a std::string to have a NUL-terminated text for both calls below.
    std::string content_type(served.value().content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // Pages read the type from the header too (fetch), so it is sent as one.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Replace rather than append, so the header holds a single Content-Type.
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

void register_local_scheme(WebKitWebContext* context)
{
    std::string scheme(LOCAL_SCHEME);
    // No user data or destroy function: on_request keeps no state between requests.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace lumivane::shell
