/*
 * Hands each host service the registry along with the parts of the shared context it works with,
 * and builds the permission table that lists services by name together with the operations
 * withheld from the interface.
 */
#include "host_services/host_services.h"

#include "host_services/app_service.h"
#include "host_services/event_service.h"
#include "host_services/http_service.h"
#include "host_services/opener_service.h"
#include "host_services/process_service.h"
#include "host_services/resources_service.h"
#include "host_services/store_service.h"
#include "host_services/webview_service.h"
#include "host_services/window_service.h"

namespace velmo::host_services {

void register_host_services(bridge::CommandRegistry& registry, HostServiceContext& context) {
    register_app_service(registry, context.app);
    register_event_service(registry, context.app, context.bridge_world);
    register_http_service(registry, context.profile);
    register_store_service(registry, context.data_folder);
    register_webview_service(registry, context.app, context.bridge_world);
    register_window_service(registry, context.app);
    register_opener_service(registry, context.app);
    register_process_service(registry, context.app);
    // The resource table comes from a function of its own, so this service takes nothing from the
    // application context.
    register_resources_service(registry, resource_table());
}

bridge::ServicePermissions service_permissions() {
    // Services are listed by bare name but operations by full command name: "plugin:process|exit"
    // withholds one operation while "process" itself stays listed.
    return {
        .services = {"app", "event", "window", "webview", "resources", "menu", "tray", "image",
                     "path", "http", "opener", "store", "updater", "process", "dialog"},
        .denied_operations = {"plugin:process|exit", "plugin:opener|reveal_item_in_dir",
                              "plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm",
                              "plugin:dialog|open", "plugin:dialog|save"},
    };
}

}  // namespace velmo::host_services
