#include "platform/gtk/main_thread.h"

#include <glib.h>

namespace velmo::platform::gtk {
namespace {

using Task = std::function<void()>;

gboolean run_once(gpointer task) {
    (*static_cast<Task*>(task))();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer task) {
    delete static_cast<Task*>(task);
}

}  // namespace

void invoke_on_main(std::function<void()> task) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new Task(std::move(task)),
                               free_task);
}

void post_on_main(std::function<void()> task) {
    // An idle source of default priority, like the ones g_main_context_invoke_full() attaches
    // from other threads, so posted and invoked tasks keep one order.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new Task(std::move(task)), free_task);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace velmo::platform::gtk
