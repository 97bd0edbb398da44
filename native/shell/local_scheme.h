#pragma once

#include <webkit2/webkit2.h>

namespace lumivane::shell {

// Serves the compiled-in front end at lumivane://localhost: a secure, CORS-enabled scheme
// of the given context. Every request gets an answer: the selected file or an error.
void register_local_scheme(WebKitWebContext* context);

} // namespace lumivane::shell
