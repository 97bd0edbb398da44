#include "app/init_script.h"

#include "config/origins.h"

#include <fmt/format.h>

namespace lumivane {

std::string init_script_prelude(bool is_dev, std::string_view editor_url, std::string_view base_url,
    std::string_view inject_script)
{
    // The log quoting is a valid JavaScript string literal too: \" \\ \t \r \n and \u{..}.
    return fmt::format("window.__lumivaneIsDev = {};\nwindow.__lumivaneEditorOrigin = {};\nwindow.__lumivaneBaseOrigin = {};\n{}",
        is_dev ? "true" : "false", config::quote_for_log(editor_url), config::quote_for_log(base_url), inject_script);
}

} // namespace lumivane
