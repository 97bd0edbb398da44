#pragma once

// The window's side of the byte channel (native/web_extension/byte_channel.h): the content
// process sends each upload of the page bridge whole, as a sealed memory file with the
// bridge's token; it is kept in the bridge's uploads until the call that names it.

#include "commands/byte_uploads.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string_view>

namespace lumivane::shell {

// Answers whether a message carries the page bridge's token of this run.
using TokenCheck = std::function<bool(std::string_view)>;

// Takes the uploads that reach `view` into `uploads`, on the UI thread, for as long as the
// view lives; an upload without the token, or not sealed, or not whole, is refused.
void receive_page_bytes(WebKitWebView* view, TokenCheck token_check, std::shared_ptr<commands::ByteUploads> uploads);

// The answer to an upload that did not carry the run's token.
inline constexpr std::string_view FOREIGN_BYTES_REFUSED = "bytes refused: they did not come from the main window's page bridge";

} // namespace lumivane::shell
