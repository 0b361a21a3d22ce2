#include "platform/gtk/system_opener.h"

#include <gio/gio.h>

#include <mutex>

namespace velmo::platform::gtk {
namespace {

Status open_with_default_program(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) == FALSE) {
        std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        return Error{"the system could not open the URL: " + message};
    }
    return Status::success();
}

std::mutex& replacement_lock() {
    static std::mutex lock;
    return lock;
}

SystemOpener& replacement() {
    static SystemOpener opener;
    return opener;
}

}  // namespace

SystemOpener system_opener() {
    return [](const std::string& url) {
        SystemOpener replaced;
        {
            const std::lock_guard lock(replacement_lock());
            replaced = replacement();
        }
        return replaced ? replaced(url) : open_with_default_program(url);
    };
}

void replace_system_opener(SystemOpener opener) {
    const std::lock_guard lock(replacement_lock());
    replacement() = std::move(opener);
}

}  // namespace velmo::platform::gtk
