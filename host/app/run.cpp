/*
 * Brings the desktop host up in dependency order and takes it down again. The bridge key is drawn
 * first, then come the task runtime, the application context, the platform application, the page
 * scheme, the commands, the bridge scheme and at last the windows, whose pages then find all of it
 * in place. Callbacks and tasks hold references to locals of run, so those locals must outlive
 * them. A pointer that stays null until the application exists links the early callbacks to it.
 * After the event loop, the runtime gets two seconds to drain.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/async_runtime.h"
#include "app/commands.h"
#include "app/diagnostics.h"
#include "bridge/bridge_key.h"
#include "bridge/command_bridge.h"
#include "bridge/command_registry.h"
#include "bridge/page_scripts.h"
#include "config/identity.h"
#include "config/local_stack_tls.h"
#include "config/windows.h"
#include "host_services/host_services.h"
#include "host_services/opener_service.h"
#include "host_services/window_service.h"
#include "platform/platform.h"
#include "platform/secret_store.h"
#include "startup/startup.h"

namespace velmo {
namespace {

constexpr int kFailureExitStatus = 101;
constexpr std::size_t kContextThreadStack = 8u << 20;

// std::exit does not unwind the stack, so the locals of run are not destroyed on this path, unlike
// on a plain return from run.
[[noreturn]] void stop(std::string_view message) {
    write_diagnostic(message);
    std::exit(kFailureExitStatus);
}

// Builds the context on a short-lived thread with an 8 MiB stack and waits for it.
Result<AppContext> build_context_on_large_stack() {
    // Empty until the thread fills it. A pthread start routine takes one void pointer and can't
    // hand back a Result by value, so the result travels through this slot on the caller's stack.
    std::optional<Result<AppContext>> built;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread{};
    // The lambda captures nothing, which lets it convert to the plain function pointer
    // pthread_create expects; the slot arrives as its argument instead.
    const int created = pthread_create(
        &thread, &attributes,
        [](void* slot) -> void* {
            static_cast<std::optional<Result<AppContext>>*>(slot)->emplace(build_app_context());
            return nullptr;
        },
        &built);
    // The attributes matter just at creation, so they can be released while the thread is still
    // running.
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        stop("unable to create thread with 8MiB stack");
    }
    // The join must come before the slot is read: it makes the thread's write visible here and
    // keeps this frame, which owns the slot, alive until the thread is done.
    pthread_join(thread, nullptr);
    return std::move(*built);
}

// The local profile's stack certificate and names, embedded at build time (none in production).
std::optional<platform::LocalStackTrust> local_stack_trust() {
    if (config::kLocalStackServerPem.empty()) {
        return std::nullopt;
    }
    platform::LocalStackTrust trust{.server_pem = std::string(config::kLocalStackServerPem)};
    std::string_view names = config::kLocalStackNames;
    // Splits the names at newlines and skips blank ones: "a\n\nb" gives "a" and "b", and a
    // trailing newline adds nothing.
    while (!names.empty()) {
        const auto end = names.find('\n');
        const std::string_view name = names.substr(0, end);
        if (!name.empty()) {
            trust.names.emplace_back(name);
        }
        // Without a further newline, end is npos, and npos + 1 would wrap to 0 and yield the same
        // text again without end; the explicit empty view ends the loop.
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    }
    return trust;
}

std::filesystem::path app_folder(const std::filesystem::path& base) {
    return base / config::kBundleIdentifier;
}

// The main window keeps the interface: a top-frame navigation off its origin is refused and,
// where the URL opener's allow-list allows the address, opened in the system's browser.
void keep_main_window_on_the_interface(std::array<platform::WindowSpec, 2>& windows,
                                       platform::Application*& app) {
    for (auto& spec : windows) {
        if (spec.label != config::kMainWindowLabel) {
            continue;
        }
        // Captures a reference to the caller's pointer, not its present value, which is still null
        // when this handler is installed. The handler sees the application as soon as run sets the
        // pointer, and the variable must live as long as the handler.
        spec.navigation_refused = [&app](platform::RefusedNavigation kind, const std::string& url) {
            // A refused new window is just logged; its address is not passed on to the browser as
            // a refused navigation's is.
            if (kind == platform::RefusedNavigation::NewWindow) {
                write_diagnostic("refused a new window of the main window's page for " + url);
                return;
            }
            write_diagnostic("refused to navigate the main window to " + url);
            if (app != nullptr) {
                if (auto opened = host_services::open_if_allowed(*app, url); !opened) {
                    write_diagnostic("not opened in the browser: " + opened.error());
                }
            }
        };
    }
}

// Only the main window's page receives the bridge; its key lives in an isolated script world.
void give_main_window_the_bridge(std::array<platform::WindowSpec, 2>& windows,
                                 const std::string& key) {
    for (auto& spec : windows) {
        if (spec.label == config::kMainWindowLabel) {
            bridge::add_bridge_scripts(spec.scripts, spec.label, key);
        }
    }
}

}  // namespace

int run(const RunOptions& options) {
    // The same key goes into the main window's scripts and into the command bridge below, so it is
    // drawn once and kept for the whole run.
    const auto bridge_key = bridge::generate_bridge_key();
    if (!bridge_key) {
        stop("failed to draw the bridge key from the system entropy source: " + bridge_key.error());
    }
    // Locals are destroyed in reverse order, so the state and the runtime declared here outlive
    // the registry, the application and the bridge, which are declared later and refer to them.
    startup::StartupState startup_state;
    AsyncRuntime runtime;
    const bridge::Spawn spawn = [&runtime](std::function<void()> task) {
        runtime.spawn(std::move(task));
    };
    bridge::CommandRegistry registry(spawn);

    auto context = build_context_on_large_stack();
    if (!context) {
        write_diagnostic("failed to build the application context: " + context.error());
        return kFailureExitStatus;
    }
    AppContext& app_context = context.value();
    // Has to happen before the windows are created, because it edits the specs they are created
    // from.
    if (!options.withhold_bridge) {
        give_main_window_the_bridge(app_context.windows, bridge_key.value());
    }

    const platform::UserFolders folders = platform::user_folders();
    // Window changes reach the page of the window that changed, once the application exists.
    platform::Application* events_target = nullptr;
    // Installs the handler in the specs while the pointer is still null; refusals before the
    // application exists would be logged and not opened.
    keep_main_window_on_the_interface(app_context.windows, events_target);
    const auto window_changed = [&events_target](const std::string& label,
                                                 platform::WindowChange change) {
        if (events_target != nullptr) {
            host_services::report_window_change(*events_target, std::string(bridge::kBridgeWorld),
                                                label, change);
        }
    };
    auto application = platform::create_application({
        .data_directory = app_folder(folders.data) / "webview",
        .cache_directory = app_folder(folders.cache) / "webview",
        .identified_stores_data_directory = app_folder(folders.data) / "oru",
        .identified_stores_cache_directory = app_folder(folders.cache) / "oru",
        .proxy = app_context.profile.proxy,
        .local_stack_trust = local_stack_trust(),
        .window_changed = window_changed,
        .automation = options.automation,
        .automation_window = std::string(config::kMainWindowLabel),
        .url_opener = options.url_opener,
        .application_name = "velmo_desktop",
        .version = {config::kVersionMajor, config::kVersionMinor, config::kVersionPatch},
    });
    if (!application) {
        stop("failed to run the VELMO desktop application: " + application.error());
    }
    platform::Application& app = *application.value();
    // From here on, the window-change and refused-navigation callbacks reach the application;
    // until now they did nothing with it.
    events_target = &app;
    const assets::AssetServer& asset_server = *app_context.asset_server;
    // Registered ahead of window creation so that the first page load already finds its handler.
    // Large entries are decoded on the runtime, through the spawn passed as the offload.
    app.register_scheme(std::string(config::kPageScheme),
                        [&asset_server, &runtime](platform::SchemeRequest request,
                                                  platform::SchemeResponder respond) {
                            asset_server.serve(request.path, std::move(respond),
                                               [&runtime](std::function<void()> task) {
                                                   runtime.spawn(std::move(task));
                                               });
                        });
    const auto portal_windows = make_portal_windows(app, app_context.profile);
    // The host's own commands go in first, and the optional test commands are added to the same
    // registry afterwards.
    register_commands(registry, {
                                    .app = app,
                                    .profile = app_context.profile,
                                    .data_folder = app_folder(folders.data),
                                    .startup_state = startup_state,
                                    .diagnostics = write_diagnostic,
                                    .secret_store = platform::make_system_secret_store(),
                                    .own_thread =
                                        [&runtime](std::function<void()> task) {
                                            runtime.spawn_dedicated(std::move(task));
                                        },
                                    .save_dialog = options.save_dialog,
                                    .rename_fault = options.rename_fault,
                                    .portal_windows = *portal_windows,
                                });
    if (options.add_test_commands) {
        options.add_test_commands(registry);
    }
    const bridge::CommandBridge command_bridge(
        bridge_key.value(), std::string(config::kPageOrigin), registry,
        host_services::service_permissions(),
        [&app](const std::string& label, const std::string& id,
               std::span<const std::uint8_t> bytes) { return app.send_bulk(label, id, bytes); });
    // The handler borrows the bridge by reference, so the bridge is a local of run that lives past
    // the event loop.
    app.register_scheme(
        std::string(bridge::kBridgeScheme),
        [&command_bridge](platform::SchemeRequest request, platform::SchemeResponder respond) {
            command_bridge.handle(std::move(request), respond);
        });

    // One window that can't be created ends the whole process, even if another one was created
    // before it.
    for (const auto& spec : app_context.windows) {
        if (auto created = app.create_window(spec); !created) {
            stop("failed to run the VELMO desktop application: " + created.error());
        }
    }

    startup::arm_fail_open(
        app, startup_state, spawn,
        [&runtime](std::chrono::milliseconds pause) { runtime.sleep_for(pause); },
        write_diagnostic);
    // Blocks this thread for the life of the interface; its status becomes the exit status on both
    // ways out below.
    const int status = app.run_event_loop();

    // Tasks still running may wait for the main thread: serve them for a moment, then leave.
    runtime.begin_shutdown();
    // Ends as soon as the runtime is idle, or after two seconds at the latest, which is why
    // idleness is checked again next.
    app.serve_main_thread_until([&runtime] { return runtime.idle(); }, std::chrono::seconds(2));
    // Tasks that are still running may use the locals of run, so returning would destroy those
    // under them. quick_exit leaves without running destructors.
    if (!runtime.idle()) {
        std::quick_exit(status);
    }
    return status;
}

}  // namespace velmo
