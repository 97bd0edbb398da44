/*
 * Builds the scripts that hand native events to the page bridge, each after checking the name
 * against the event-name rule. Both call the bridge's dispatch function with the name in double
 * quotes and the payload as compact JSON; one does nothing on a page without the bridge, the other
 * answers whether the bridge was there.
 */
#include "app/page_events.h"

#include <fmt/format.h>

namespace lumivane {

bool is_valid_event_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
            || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

Result<void> check_event_name(std::string_view name)
{
    if (!is_valid_event_name(name))
        return Error(fmt::format("invalid event name \"{}\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed",
            name));
    return {};
}

namespace {

// JSON text is a JavaScript expression; the name needs no escaping under the rule.
std::string dispatch_call(std::string_view name, const nlohmann::json& payload)
{
    // The replace handler turns invalid UTF-8 in the payload's strings into U+FFFD instead of
    // throwing.
    return fmt::format("window.__LUMIVANE__.event.__dispatch(\"{}\",{})", name,
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

Result<std::string> event_dispatch_script(std::string_view name, const nlohmann::json& payload)
{
    TRY(check_event_name(name));
    return fmt::format("window.__LUMIVANE__&&{};", dispatch_call(name, payload));
}

Result<std::string> answering_event_dispatch_script(std::string_view name, const nlohmann::json& payload)
{
    TRY(check_event_name(name));
    return fmt::format("window.__LUMIVANE__?({},true):false;", dispatch_call(name, payload));
}

} // namespace lumivane
