#include "ui_thread.h"

#include <glib.h>

namespace lumivane::shell {

namespace {

gboolean run_once(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void release(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void post_to_ui_thread(std::function<void()> work)
{
    // An idle source rather than g_main_context_invoke: on the UI thread itself the
    // latter runs the work at once, which would overtake work queued before it.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), release);
}

} // namespace lumivane::shell
