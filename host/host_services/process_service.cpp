/*
 * Registers the restart command, which answers null or the error from the application's restart
 * request.
 */
#include "host_services/process_service.h"

#include <optional>

namespace velmo::host_services {

void register_process_service(bridge::CommandRegistry& registry, platform::Application& app) {
    registry.add_synchronous(
        "plugin:process|restart", [&app](const bridge::CommandCall&) -> bridge::CommandResult {
            // Filled by the task below; reading it afterwards needs run_on_main_thread to return
            // only once the task has run.
            std::optional<Status> restarted;
            app.run_on_main_thread([&] { restarted = app.restart_after_event_loop(); });
            if (!*restarted) {
                return Error{restarted->error()};
            }
            return nlohmann::json(nullptr);
        });
}

}  // namespace velmo::host_services
