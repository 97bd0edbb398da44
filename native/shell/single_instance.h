#pragma once

// One running instance per session, through GApplication's uniqueness on the D-Bus session
// bus: a later launch hands its command line (arguments, program path first, and working
// directory) to the running instance and ends with status 0, before anything of its own
// (window, data files) is touched.

#include "app/app_handle.h"

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

namespace lumivane::shell {

// How long a later launch waits for the running instance to answer before it goes on as an
// instance of its own.
inline constexpr std::chrono::milliseconds RUNNING_INSTANCE_TIMEOUT { 3000 };

// The flags to build the application with. Unique with the command line handed over,
// unless an instance holds the name but does not answer within `timeout` (its main loop is
// stuck or stopped): then this launch runs as a complete instance of its own, which later
// launches do not reach. Without a session bus GApplication runs on its own anyway.
GApplicationFlags single_instance_flags(const std::string& application_id, std::chrono::milliseconds timeout);

// The object path GApplication exports for the identifier ("com.lumivane.desktop" becomes
// "/com/lumivane/desktop").
std::string application_object_path(const std::string& application_id);

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line);

// In the running instance, on the UI thread: a later launch's command line reaches the core.
void receive_later_launch(const AppHandle& app, GApplicationCommandLine* command_line);

} // namespace lumivane::shell
