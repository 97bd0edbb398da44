#pragma once

// The compiled-in configuration made ready for GTK: the settings and the default window
// icon, decoded from the embedded 32 by 32 image.

#include "config/app_config.h"
#include "core/result.h"
#include "glib_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace lumivane::shell {

struct AppContext {
    const config::AppConfig& config;
    GObjectPtr<GdkPixbuf> default_window_icon; // 32 x 32 RGBA
};

Result<AppContext> build_app_context();

} // namespace lumivane::shell
