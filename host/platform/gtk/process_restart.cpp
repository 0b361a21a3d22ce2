#include "platform/gtk/process_restart.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmo::platform::gtk {
namespace {

std::atomic<bool> g_restart_armed{false};

// The executable's path as the process started. An update may have put a new client in its
// place since; /proc/self/exe would still run the old image, this path runs the installed one.
std::string executable_path() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}
const std::string g_executable_at_start = executable_path();

// The arguments this process was started with, read before anything is torn down.
std::vector<std::string>& saved_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::vector<std::string> own_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        arguments.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return arguments;
}

// Runs as the process exits (after the event loop and the host's own shutdown): replaces the
// process image with a fresh copy of the host.
void execute_again() {
    std::fflush(nullptr);
    std::vector<char*> argv;
    for (auto& argument : saved_arguments()) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    execv(g_executable_at_start.c_str(), argv.data());
    std::fprintf(stderr, "velmo-desktop: restart failed: could not run %s\n",
                 g_executable_at_start.c_str());
}

}  // namespace

Status restart_after_event_loop() {
    if (!g_restart_armed.exchange(true)) {
        saved_arguments() = own_arguments();
        if (saved_arguments().empty() || g_executable_at_start.empty()) {
            g_restart_armed = false;
            return Error{"the host cannot read its own command line"};
        }
        // exit() and quick_exit() each run their own list; the host may leave by either.
        if (std::atexit(execute_again) != 0 || std::at_quick_exit(execute_again) != 0) {
            g_restart_armed = false;
            return Error{"the host cannot arrange its restart"};
        }
    }
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) {
            gtk_window_close(window);
        }
    }
    g_list_free(windows);
    return Status::success();
}

}  // namespace velmo::platform::gtk
