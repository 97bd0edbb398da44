/*
 * Answers a later launch only by presenting the main window when one exists; its arguments are
 * ignored.
 */
#include "lib/second_launch.h"

#include "lib/main_window.h"

namespace lumivane {

void on_second_instance(const AppHandle& app, const std::vector<std::string>&, std::string_view)
{
    if (auto window = main_window(app))
        window->present();
}

} // namespace lumivane
