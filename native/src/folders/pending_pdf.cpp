#include "folders/pending_pdf.h"

#include "lib/main_window.h"

namespace lumivane::folders {

void open_pending_after_sign_in(const AppHandle& app)
{
    // Uploading the pending PDF comes with the document commands; until then the home page.
    if (auto window = main_window(app))
        navigate_local(*window, "welcome.html");
}

} // namespace lumivane::folders
