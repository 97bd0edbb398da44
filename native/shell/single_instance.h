#pragma once

// One running instance per session, through GApplication's uniqueness on the D-Bus session
// bus: a later launch hands its command line (arguments, program path first, and working
// directory) to the running instance and ends with status 0, before anything of its own
// (window, data files) is touched.

#include "window/app_handle.h"
#include "core/result.h"

#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace lumivane::shell {

// How long a later launch waits for a busy running instance (config::wall_clock_bounds()).
struct InstanceWait {
    // After this long it says on standard error that it is waiting.
    std::chrono::milliseconds notice_after;
    // After this long it gives up.
    std::chrono::milliseconds give_up_after;
};

enum class LaunchRole {
    // No instance owns the name (or there is no session bus): this launch becomes one.
    Instance,
    // The running instance answered: GApplication hands the command line over to it.
    HandOver,
};

// Decided before the application is built. A launch that finds no owner of the name goes
// on at once; otherwise it waits, however long it takes within `wait.give_up_after`, until
// the running instance's main loop answers (then it hands over) or the owner leaves the bus
// (then it runs as an instance of its own). An error: the running instance never answered;
// nothing has been handed over and this launch must end.
Result<LaunchRole> wait_for_running_instance(const std::string& application_id, const InstanceWait& wait);

// The bound on a hand-over that has begun: the running instance answered, but may stall
// again before it takes the command line, which GApplication then waits for without end.
// When the time is up the process ends with the silence text. A launch that turns out to
// be the instance after all (the one that answered left the bus) turns the bound off.
class HandOverBound {
public:
    static std::shared_ptr<HandOverBound> start(std::chrono::steady_clock::duration left, std::chrono::milliseconds bound);

    // From then on the process runs as long as its event loop does.
    void turn_off();

private:
    struct Watch;
    explicit HandOverBound(std::shared_ptr<Watch> watch);
    std::shared_ptr<Watch> m_watch;
};

// The text a later launch ends with when the running instance does not answer in time.
std::string running_instance_silent_text(std::chrono::milliseconds waited);

// The object path GApplication exports for the identifier ("com.lumivane.desktop" becomes
// "/com/lumivane/desktop").
std::string application_object_path(const std::string& application_id);

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line);

// In the running instance, on the UI thread: a later launch's command line reaches the core.
void receive_later_launch(const AppHandle& app, GApplicationCommandLine* command_line);

} // namespace lumivane::shell
