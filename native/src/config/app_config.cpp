/*
 * Builds the single compiled-in configuration as a function-local static, so it is made on the
 * first call and every later call returns the same object.
 */
#include "config/app_config.h"

namespace lumivane::config {

const AppConfig& app_config()
{
    // Designated initializers must follow the declaration order of AppConfig's fields, or this no
    // longer compiles.
    static const AppConfig config {
        .product_name = "Lumivane",
        .version = "0.1.0",
        .identifier = "com.lumivane.desktop",
        .frontend_dist = "../src",
        .bundle_icons = { "../data/icons/32x32/com.lumivane.desktop.png", "../data/icons/128x128/com.lumivane.desktop.png",
            "../data/icons/256x256/com.lumivane.desktop.png" },
        .content_security_policy = std::nullopt,
        .global_page_api = true,
        .package = {
            .name = "Lumivane",
            .version = "0.1.0",
            .description = "Lumivane Desktop - open and edit PDFs locally",
            .package_name = "lumivane-desktop",
            .authors = "Lumivane Desktop developers",
        },
    };
    return config;
}

} // namespace lumivane::config
