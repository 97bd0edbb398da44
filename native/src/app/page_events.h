#pragma once

// Events from the native side to the pages: the name rule and the script that hands an
// event to the page bridge's listeners.

#include "core/result.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace lumivane {

// Letters, digits and "-", "/", ":", "_"; at least one character.
bool is_valid_event_name(std::string_view name);

// The same rule as a result, with the text a page sees for a name that breaks it.
Result<void> check_event_name(std::string_view name);

// A script that delivers the event to the page's listeners of that name, and does nothing
// on a page without the bridge. Refuses a name that breaks the rule.
Result<std::string> event_dispatch_script(std::string_view name, const nlohmann::json& payload);

// The same, as an expression that answers whether the page had the bridge to hear it.
Result<std::string> answering_event_dispatch_script(std::string_view name, const nlohmann::json& payload);

} // namespace lumivane
