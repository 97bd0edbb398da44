#pragma once

// The byte channel inside the engine's content process: every document of a page's top
// frame finds, before its own scripts run, an object under the global
// byte_channel::GLOBAL_NAME that the page bridge takes and removes. Its functions:
//
//   append(id, chunk)               chunk's bytes, a Uint8Array read in place, go to the
//                                   end of upload id's memory file (made on first use);
//   finish(token, id, length, done) when the file holds exactly `length` bytes, it is
//                                   sealed and sent to the window under the token; done is
//                                   called with "" once the window holds it, or with the
//                                   reason it does not;
//   drop(id)                        forgets the upload.
//
// Beside them, under byte_channel::BRIDGE_PROPERTY, the top document's handle on the page
// bridge's message handler, which lives in a script world of its own (byte_messages.h).
//
// Failures of append throw. The window checks the token, so a page that found the object
// without the bridge still cannot hand bytes to a command.

#include <webkit2/webkit-web-extension.h>

namespace lumivane::byte_channel {

void install_byte_channel(WebKitWebExtension* extension);

} // namespace lumivane::byte_channel
