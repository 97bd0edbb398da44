#include "facility_scripts.h"

#include "app/capability.h"

#include <nlohmann/json.hpp>

namespace lumivane::shell {

namespace {

// The bridge's own event.listen registers the page's handler; only its grant check goes
// through the operation, so neither listen nor unlisten gets a generic function here.
constexpr std::string_view API_SCRIPT = R"JS(((invoke) => {
  const names = @NAMES@;
  const api = {};
  const camel = (text) => text.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());
  for (const name of names) {
    const [facility, operation] = name.split('.');
    (api[facility] = api[facility] || {})[camel(operation)] = (args) => invoke(name, args);
  }
  return api;
}))JS";

constexpr std::string_view PAGE_SCRIPTS = R"JS((() => {
  'use strict';
  const bridge = window.__LUMIVANE__;
  if (!bridge || window.top !== window) return;
  const invoke = bridge.core.invoke;
  const ignore = () => {};

  // A left click that the page left alone, on a link that would open a new window, goes to
  // the system's handler instead.
  const HANDED_OVER = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const start = event.target;
    const link = start && start.closest ? start.closest('a[href]') : null;
    if (!link || typeof link.href !== 'string') return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!HANDED_OVER.includes(url.protocol)) return;
    event.preventDefault();
    invoke('opener.open_url', { url: url.href }).catch(ignore);
  });
})();
)JS";

} // namespace

std::string facility_api_script()
{
    nlohmann::json names = nlohmann::json::array();
    for (auto name : shell_operations()) {
        if (name != "event.listen" && name != "event.unlisten")
            names.push_back(std::string(name));
    }
    std::string script(API_SCRIPT);
    script.replace(script.find("@NAMES@"), 7, names.dump());
    return script;
}

std::string_view facility_page_scripts()
{
    return PAGE_SCRIPTS;
}

} // namespace lumivane::shell
