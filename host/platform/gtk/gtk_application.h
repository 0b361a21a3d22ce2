#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velmo::platform::gtk {

// Certificates of the local service stack, trusted for its own names only (local profile).
struct LocalStackTrust {
    std::string server_pem;          // the one server certificate the stack presents
    std::vector<std::string> names;  // its names; "*.domain" covers one label below domain
};

struct GtkApplicationOptions {
    // Folders of the web views' persistent data (local storage, indexed databases, caches).
    std::string data_directory;
    std::string cache_directory;
    // Loopback proxy for every web request (local profile only).
    std::optional<std::string> proxy;
    std::optional<LocalStackTrust> local_stack_trust;
    // Test-only host: lets WebKitWebDriver drive the web views. Never set by the shipped host.
    bool automation = false;
    // What an automation session reports to the driver.
    std::string application_name;
    std::array<unsigned, 3> version{};
};

// Initialises GTK (the caller's thread becomes the main thread) and returns the application.
Result<std::unique_ptr<Application>> create_gtk_application(GtkApplicationOptions options);

}  // namespace velmo::platform::gtk
