#pragma once

// The application's compiled-in configuration: its identity, package information, icons
// and the settings of its pages. Nothing of it is read at run time.

#include <optional>
#include <string_view>
#include <vector>

namespace lumivane::config {

struct PackageInfo {
    std::string_view name;
    std::string_view version;
    std::string_view description;
    std::string_view package_name;
    std::string_view authors;
};

struct AppConfig {
    std::string_view product_name;
    std::string_view version;
    // Names the data folder under the user's data directory.
    std::string_view identifier;
    // The front end, relative to the native code's folder; compiled into the asset table.
    std::string_view frontend_dist;
    // The packaging icons, relative to the native code's folder like the front end: the same
    // artwork the window icon and the installed themed icons come from.
    std::vector<std::string_view> bundle_icons;
    // The local origin sends no content-security policy.
    std::optional<std::string_view> content_security_policy;
    // Every page of the main window gets the page bridge.
    bool global_page_api;
    PackageInfo package;
};

const AppConfig& app_config();

} // namespace lumivane::config
