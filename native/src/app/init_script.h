#pragma once

// The main window's initialization script: three window globals for the injected script,
// then the injected script itself.

#include <string>
#include <string_view>

namespace lumivane {

// `is_dev` is the build's development flag; the origins become double-quoted string
// literals with quotes, backslashes and control characters escaped.
std::string init_script_prelude(bool is_dev, std::string_view editor_url, std::string_view base_url,
    std::string_view inject_script);

} // namespace lumivane
