#pragma once

#include <memory>

#include "platform/platform.h"

namespace velmo::platform::gtk {

struct GtkApplicationOptions {
    // Folders of the web views' persistent data (local storage, indexed databases, caches).
    std::string data_directory;
    std::string cache_directory;
    // Loopback proxy for every web request (local profile only).
    std::optional<std::string> proxy;
    // Test-only host: lets WebKitWebDriver drive the web views. Never set by the shipped host.
    bool automation = false;
};

// Initialises GTK (the caller's thread becomes the main thread) and returns the application.
Result<std::unique_ptr<Application>> create_gtk_application(GtkApplicationOptions options);

}  // namespace velmo::platform::gtk
