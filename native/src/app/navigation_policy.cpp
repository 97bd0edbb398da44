#include "app/navigation_policy.h"

#include "auth/browser_handoff.h"
#include "config/origins.h"

namespace lumivane {

bool navigation_policy(const AppHandle& app, std::string_view url)
{
    auto decision = decide_navigation(url, config::EDITOR_URL(), config::BASE_URL(), BrowserHandOff::Available);
    log::log(log::ROOT, decision.level, "{}", decision.log_line);
    if (decision.action == NavigationAction::HandToBrowser) {
        // The policy answers at once; the hand-off may wait on the service.
        app.runtime->spawn([app, url = std::string(url)] { auth::hand_off_to_browser(app, url); });
    }
    return decision.action == NavigationAction::Allow;
}

} // namespace lumivane
