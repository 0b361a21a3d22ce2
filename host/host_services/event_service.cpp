/*
 * Registers the command that passes an event from a caller on to the application, in the script
 * world fixed at registration.
 */
#include "host_services/event_service.h"

namespace velmo::host_services {

// The handler keeps a reference to `app`, which must outlive it.
void register_event_service(bridge::CommandRegistry& registry, platform::Application& app,
                            std::string bridge_world) {
    registry.add_synchronous(
        "plugin:event|emit",
        [&app, world = std::move(bridge_world)](
            const bridge::CommandCall& call) -> bridge::CommandResult {
            VELMO_ASSIGN_OR_RETURN(auto event, call.arguments.required<std::string>("event"));
            VELMO_ASSIGN_OR_RETURN(auto payload,
                                   call.arguments.optional<nlohmann::json>("payload"));
            // A missing payload is sent as null. Invalid UTF-8 is replaced, since dump would
            // otherwise throw.
            app.emit_event(world, event,
                           payload.value_or(nullptr).dump(
                               -1, ' ', false, nlohmann::json::error_handler_t::replace));
            return nlohmann::json(nullptr);
        });
}

}  // namespace velmo::host_services
