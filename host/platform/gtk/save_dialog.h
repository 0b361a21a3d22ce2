#pragma once

#include <gtk/gtk.h>

#include "platform/platform.h"

namespace velmo::platform::gtk {

// Shows the system's save dialog for `parent` (may be null) and returns at once. Main thread
// only; `answer` runs on the main thread once the user has chosen or cancelled.
void show_save_dialog(GtkWindow* parent, const SaveDialogSpec& spec, SaveDialogAnswer answer);

}  // namespace velmo::platform::gtk
