#pragma once

// What the content process's byte channel and the window say to each other. The page
// bridge hands a call's byte arguments to the channel, which holds them in a memory file
// of this process; once they are whole, the file is sealed against every change and its
// descriptor goes to the window, which keeps it until the call that names the upload takes
// it. The bytes are never turned into text on the way.

namespace lumivane::byte_channel {

// Content process to window, once an upload is whole: "(sst)", the page bridge's token, the
// upload's id and its length in bytes, with the sealed memory file as the message's only
// descriptor. The window answers "(s)": empty when it holds the bytes, else why it refused
// them.
inline constexpr const char* BYTES_MESSAGE = "lumivane-bytes";
inline constexpr const char* BYTES_FORMAT = "(sst)";
inline constexpr const char* ANSWER_FORMAT = "(s)";

// The global under which each document of the top frame finds the channel before any of its
// own scripts run; the page bridge takes it and removes it.
inline constexpr const char* GLOBAL_NAME = "__lumivaneByteChannel";

// The page bridge's message handler is registered in this script world only, which no page
// script runs in: a frame cannot post to it at all, however large its message. The channel
// hands the top document's handler to the bridge, under BRIDGE_PROPERTY.
inline constexpr const char* BRIDGE_WORLD = "lumivane-bridge";
inline constexpr const char* HANDLER_NAME = "lumivane";
inline constexpr const char* BRIDGE_PROPERTY = "bridge";

} // namespace lumivane::byte_channel
