#include "facility_scripts.h"

#include "app/capability.h"

#include <nlohmann/json.hpp>

namespace lumivane::shell {

namespace {

// The bridge's own event.listen registers the page's handler; only its grant check goes
// through the operation, so neither listen nor unlisten gets a generic function here.
// The camel-case names are made here rather than in the page, so that no page runs a
// regular expression over every operation's name at the start of each document.
constexpr std::string_view API_SCRIPT = R"JS(((invoke) => {
  const facilities = @FACILITIES@;
  const api = {};
  for (const facility of Object.keys(facilities)) {
    const operations = facilities[facility];
    const functions = api[facility] = {};
    for (const operation of Object.keys(operations)) {
      const name = operations[operation];
      functions[operation] = (args) => invoke(name, args);
    }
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

std::string camel_case(std::string_view text)
{
    std::string camel;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 1 < text.size() && text[i + 1] >= 'a' && text[i + 1] <= 'z')
            camel += static_cast<char>(text[++i] - 'a' + 'A');
        else
            camel += text[i];
    }
    return camel;
}

} // namespace

std::string facility_api_script()
{
    nlohmann::ordered_json facilities = nlohmann::ordered_json::object();
    for (auto name : shell_operations()) {
        if (name == "event.listen" || name == "event.unlisten")
            continue;
        auto dot = name.find('.');
        facilities[std::string(name.substr(0, dot))][camel_case(name.substr(dot + 1))] = std::string(name);
    }
    std::string script(API_SCRIPT);
    script.replace(script.find("@FACILITIES@"), 12, facilities.dump());
    return script;
}

std::string_view facility_page_scripts()
{
    return PAGE_SCRIPTS;
}

} // namespace lumivane::shell
