#include "app/run.h"

#include <glib.h>
#include <pthread.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/async_runtime.h"
#include "app/diagnostics.h"
#include "config/identity.h"
#include "platform/gtk/gtk_application.h"
#include "startup/startup.h"

namespace velmo {
namespace {

constexpr int kFailureExitStatus = 101;
constexpr std::size_t kContextThreadStack = 8u << 20;

[[noreturn]] void stop(std::string_view message) {
    write_diagnostic(message);
    std::exit(kFailureExitStatus);
}

// Builds the context on a short-lived thread with an 8 MiB stack and waits for it.
Result<AppContext> build_context_on_large_stack() {
    std::optional<Result<AppContext>> built;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread{};
    const int created = pthread_create(
        &thread, &attributes,
        [](void* slot) -> void* {
            static_cast<std::optional<Result<AppContext>>*>(slot)->emplace(build_app_context());
            return nullptr;
        },
        &built);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        stop("unable to create thread with 8MiB stack");
    }
    pthread_join(thread, nullptr);
    return std::move(*built);
}

std::string app_folder(const char* base) {
    return std::string(base) + "/" + std::string(config::kBundleIdentifier);
}

}  // namespace

int run(const RunOptions& options) {
    if (!options.automation) {
        // WebKit opens a remote inspector when these are set; the shipped host never offers one.
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
        g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    startup::StartupState startup_state;

    auto context = build_context_on_large_stack();
    if (!context) {
        write_diagnostic("failed to build the application context: " + context.error());
        return kFailureExitStatus;
    }
    AppContext& app_context = context.value();

    auto application = platform::gtk::create_gtk_application({
        .data_directory = app_folder(g_get_user_data_dir()) + "/webview",
        .cache_directory = app_folder(g_get_user_cache_dir()) + "/webview",
        .proxy = app_context.profile.proxy,
        .automation = options.automation,
    });
    if (!application) {
        stop("failed to run the VELMO desktop application: " + application.error());
    }
    platform::Application& app = *application.value();
    const assets::AssetServer& asset_server = *app_context.asset_server;
    app.register_scheme(
        std::string(config::kPageScheme),
        [&asset_server](platform::SchemeRequest request, platform::SchemeResponder respond) {
            respond(asset_server.serve(request.path));
        });
    for (const auto& spec : app_context.windows) {
        if (auto created = app.create_window(spec); !created) {
            stop("failed to run the VELMO desktop application: " + created.error());
        }
    }

    AsyncRuntime runtime;
    startup::arm_fail_open(
        app, startup_state,
        [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); },
        write_diagnostic);
    return app.run_event_loop();
}

}  // namespace velmo
