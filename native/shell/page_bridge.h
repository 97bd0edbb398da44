#pragma once

// The page bridge: `window.__LUMIVANE__` with `core.invoke` and `event.listen`, installed at
// the start of every top-frame document of the main window. Calls travel over a script
// message handler with reply; a call's byte arguments go ahead of it through the content
// process's byte channel, under the same token (byte_receiver.h, commands/byte_uploads.h).
// The handler lives in a script world of its own, which only the byte channel reaches, and
// hands to the top document's bridge: no page script, in the top document or a frame, can
// post to it. Each message still carries a token made fresh for every run and known only to
// the bridge script.

#include "commands/byte_uploads.h"
#include "commands/command.h"
#include "commands/invoke_handler.h"

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace lumivane::shell {

class PageBridge {
public:
    // Receives every accepted call on the UI thread.
    using CallHandler = std::function<void(commands::Invocation, commands::Responder)>;

    PageBridge();

    // The bridge's own page script, to run before the application's initialization script.
    std::string script() const;

    // Receives every accepted call of a shell operation ("window.title") on the UI thread,
    // with the URL the calling document reported.
    using OperationHandler = std::function<void(std::string_view page_url, commands::Invocation, commands::Responder)>;
    // Set before the main window is built; without it operations are unknown commands.
    void set_operation_handler(OperationHandler handler)
    {
        m_operations = std::make_shared<const OperationHandler>(std::move(handler));
    }

    // Listens for calls on the content manager for as long as it lives.
    void attach(WebKitUserContentManager* manager, CallHandler handler) const;

    // Takes the byte arguments that the byte channel hands to `view`, for its calls.
    void receive_bytes(WebKitWebView* view) const;

private:
    std::string m_token;
    std::shared_ptr<const OperationHandler> m_operations;
    std::shared_ptr<commands::ByteUploads> m_uploads;
};

// The rejection of a call that does not carry the run's token.
inline constexpr std::string_view FOREIGN_CALL_REFUSED = "call refused: it did not come from the main window's page bridge";

// The rejection of a call from a document that is none of the pages the window may show.
inline constexpr std::string_view PAGE_NOT_SHOWN_REFUSED = "call refused: the calling page is not one the main window may show";

} // namespace lumivane::shell
