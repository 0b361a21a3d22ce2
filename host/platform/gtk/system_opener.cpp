/*
 * Launches the default program for a URL through GIO and turns a failed launch into an Error that
 * carries GIO's own message.
 */
#include "platform/gtk/system_opener.h"

#include <gio/gio.h>

namespace velmo::platform::gtk {

Status open_with_default_program(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) == FALSE) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return Error{"the system could not open the URL: " + message};
    }
    return Status::success();
}

}  // namespace velmo::platform::gtk
